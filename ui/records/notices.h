#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/codec/codec.h"
#include "ui/records/agents.h"

// Search notices (why results may be incomplete), notifications and the toast they give.
namespace norvane::ui {

namespace c = common::codec;

namespace notice_data {
struct None {
  friend bool operator==(const None&, const None&) = default;
};
struct Count {
  std::int64_t count = 0;
  friend bool operator==(const Count&, const Count&) = default;
};
struct Minutes {
  std::int64_t minutes = 0;
  friend bool operator==(const Minutes&, const Minutes&) = default;
};
constexpr auto codec_schema(c::Type<None>) { return c::record<None>("None", c::open); }
constexpr auto codec_schema(c::Type<Count>) { return c::record<Count>("Count", c::open, c::required("count", &Count::count)); }
constexpr auto codec_schema(c::Type<Minutes>) {
  return c::record<Minutes>("Minutes", c::open, c::required("minutes", &Minutes::minutes));
}
}  // namespace notice_data

// errors, deferred, first_pass_running, not_checked, stale.
struct IndexCoverageNotice
    : std::variant<notice_data::Count, notice_data::Count, notice_data::None, notice_data::None, notice_data::Minutes> {
  using variant::variant;
  enum class Kind : std::uint8_t { errors, deferred, first_pass_running, not_checked, stale };
  Kind kind() const { return static_cast<Kind>(index()); }
};
constexpr auto codec_schema(c::Type<IndexCoverageNotice>) {
  return c::tagged<IndexCoverageNotice>("IndexCoverageNotice", "kind",
                                        {"errors", "deferred", "first_pass_running", "not_checked", "stale"});
}

// signed_out, connection_failed, timed_out: an object with only "kind".
struct RemoteSearchNotice : std::variant<notice_data::None, notice_data::None, notice_data::None> {
  using variant::variant;
  enum class Kind : std::uint8_t { signed_out, connection_failed, timed_out };
  Kind kind() const { return static_cast<Kind>(index()); }
};
constexpr auto codec_schema(c::Type<RemoteSearchNotice>) {
  return c::tagged<RemoteSearchNotice>("RemoteSearchNotice", "kind", {"signed_out", "connection_failed", "timed_out"});
}

struct LocalIndexNotice {
  IndexCoverageNotice notice;
  friend bool operator==(const LocalIndexNotice&, const LocalIndexNotice&) = default;
};
struct RemoteUnavailableNotice {
  RemoteSearchNotice notice;
  friend bool operator==(const RemoteUnavailableNotice&, const RemoteUnavailableNotice&) = default;
};
constexpr auto codec_schema(c::Type<LocalIndexNotice>) {
  return c::record<LocalIndexNotice>("LocalIndexNotice", c::open, c::required("notice", &LocalIndexNotice::notice));
}
constexpr auto codec_schema(c::Type<RemoteUnavailableNotice>) {
  return c::record<RemoteUnavailableNotice>("RemoteUnavailableNotice", c::open,
                                            c::required("notice", &RemoteUnavailableNotice::notice));
}

struct SearchNotice : std::variant<LocalIndexNotice, RemoteUnavailableNotice> {
  using variant::variant;
  bool is_local_index() const { return index() == 0; }
  // The sentence shown above the results.
  std::string text() const;
};
constexpr auto codec_schema(c::Type<SearchNotice>) {
  return c::tagged<SearchNotice>("SearchNotice", "kind", {"local_index", "remote_unavailable"});
}

enum class CopySubject : std::uint8_t { project, branch, commit, chat_id, error };
constexpr auto codec_schema(c::Type<CopySubject>) {
  return c::strings<CopySubject>({"project", "branch", "commit", "chat_id", "error"});
}

namespace notification_data {
struct Copied {
  CopySubject subject = CopySubject::project;
  friend bool operator==(const Copied&, const Copied&) = default;
};
struct OptionalDiagnostic {
  std::optional<std::string> diagnostic;
  friend bool operator==(const OptionalDiagnostic&, const OptionalDiagnostic&) = default;
};
struct Diagnostic {
  std::string diagnostic;
  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};
struct Host {
  McpHost host = McpHost::codex;
  friend bool operator==(const Host&, const Host&) = default;
};
constexpr auto codec_schema(c::Type<Copied>) {
  return c::record<Copied>("Copied", c::open, c::required("subject", &Copied::subject));
}
constexpr auto codec_schema(c::Type<OptionalDiagnostic>) {
  return c::record<OptionalDiagnostic>("OptionalDiagnostic", c::open,
                                       c::omitted_when_none("diagnostic", &OptionalDiagnostic::diagnostic));
}
constexpr auto codec_schema(c::Type<Diagnostic>) {
  return c::record<Diagnostic>("Diagnostic", c::open, c::required("diagnostic", &Diagnostic::diagnostic));
}
constexpr auto codec_schema(c::Type<Host>) { return c::record<Host>("Host", c::open, c::required("host", &Host::host)); }
}  // namespace notification_data

struct NotificationKind
    : std::variant<notification_data::Copied, notification_data::OptionalDiagnostic,
                   notification_data::OptionalDiagnostic, notice_data::None, notification_data::Diagnostic,
                   notification_data::Diagnostic, notification_data::Host> {
  using variant::variant;
  enum class Kind : std::uint8_t {
    copied,
    login_item_registration_failed,
    login_item_check_failed,
    view_unavailable,
    action_failed,
    preference_save_failed,
    restart_required,
  };
  Kind kind() const { return static_cast<Kind>(index()); }

  static NotificationKind copied(CopySubject subject);
  static NotificationKind login_item_registration_failed(std::optional<std::string> diagnostic);
  static NotificationKind login_item_check_failed(std::optional<std::string> diagnostic);
  static NotificationKind view_unavailable();
  static NotificationKind action_failed(std::string diagnostic);
  static NotificationKind preference_save_failed(std::string diagnostic);
  static NotificationKind restart_required(McpHost host);

  std::string toast_text() const;
  // The object of a publish_notification action: "kind" first, then the kind's data key.
  void append_json(std::string& out) const;
};
constexpr auto codec_schema(c::Type<NotificationKind>) {
  return c::tagged<NotificationKind>("NotificationKind", "kind",
                                     {"copied", "login_item_registration_failed", "login_item_check_failed",
                                      "view_unavailable", "action_failed", "preference_save_failed",
                                      "restart_required"});
}

struct AppNotification {
  std::uint64_t id = 0;
  NotificationKind kind;
  double published_at = 0;  // seconds since 1970 UTC
  friend bool operator==(const AppNotification&, const AppNotification&) = default;
};
constexpr auto codec_schema(c::Type<AppNotification>) {
  return c::record<AppNotification>("AppNotification", c::open, c::required("id", &AppNotification::id),
                                    c::required("kind", &AppNotification::kind),
                                    c::required("published_at", &AppNotification::published_at));
}

struct ToastMessage {
  std::uint64_t id = 0;
  std::string text;
  friend bool operator==(const ToastMessage&, const ToastMessage&) = default;
};

// How long a notification shows as a toast after its publication.
inline constexpr double kToastSeconds = 1.6;

// The last notification in list order published no later than `now` and less than 1.6 seconds
// before it; the list is not sorted first.
std::optional<ToastMessage> toast_at(const std::vector<AppNotification>& notifications, double now);

}  // namespace norvane::ui
