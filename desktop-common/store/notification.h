#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"
#include "common/result.h"
#include "desktop-common/store/service_state.h"

namespace norvane::desktop {

// Which kind of value the interface copied to the pasteboard.
enum class CopySubject : std::uint8_t { project, branch, commit, chat_id, error };
inline constexpr std::array<std::string_view, 5> kCopySubjectNames{"project", "branch", "commit", "chat_id", "error"};

enum class NotificationTag : std::uint8_t {
  copied,
  login_item_registration_failed,
  login_item_check_failed,
  view_unavailable,
  action_failed,
  preference_save_failed,
  restart_required,
};
inline constexpr std::array<std::string_view, 7> kNotificationTagNames{
    "copied",         "login_item_registration_failed", "login_item_check_failed", "view_unavailable",
    "action_failed",  "preference_save_failed",         "restart_required"};

// What happened. Only the fields of the tag are meaningful; equality ignores the others.
struct NotificationKind {
  NotificationTag tag = NotificationTag::view_unavailable;
  CopySubject subject = CopySubject::project;  // copied
  // Optional for the two login-item tags, always present for action_failed and
  // preference_save_failed.
  std::optional<std::string> diagnostic;
  McpTarget host = McpTarget::codex;  // restart_required

  static NotificationKind copied(CopySubject subject);
  static NotificationKind login_item_registration_failed(std::optional<std::string> diagnostic);
  static NotificationKind login_item_check_failed(std::optional<std::string> diagnostic);
  static NotificationKind view_unavailable() { return {}; }
  static NotificationKind action_failed(std::string diagnostic);
  static NotificationKind preference_save_failed(std::string diagnostic);
  static NotificationKind restart_required(McpTarget host);

  friend bool operator==(const NotificationKind& a, const NotificationKind& b);
};

struct Notification {
  std::uint64_t id = 0;
  NotificationKind kind;
  // Seconds since 1970 with the fraction; 0 when the clock reads earlier.
  double published_at = 0;
  friend bool operator==(const Notification&, const Notification&) = default;
};

// At most this many notifications are kept, oldest first.
inline constexpr std::size_t kMaxNotifications = 100;

// Appends to a list kept oldest first, dropping the oldest beyond the limit.
void push_notification(std::vector<Notification>& list, Notification notification);

// A notification time: seconds since 1970 with the fraction, 0 for a clock that reads earlier.
double notification_time(std::chrono::system_clock::time_point now);

constexpr auto codec_schema(codec::Type<CopySubject>) { return codec::strings<CopySubject>(kCopySubjectNames); }
constexpr auto codec_schema(codec::Type<NotificationTag>) {
  return codec::strings<NotificationTag>(kNotificationTagNames);
}

// The diagnostic of action_failed and preference_save_failed: always present, though held in the
// optional that the login-item kinds share.
struct PresentTextCodec {
  static Status read(const common::json::Value& v, std::optional<std::string>& out, codec::Context cx) {
    return codec::Codec<std::string>::read(v, out.emplace(), cx);
  }
  static common::json::Value write(const std::optional<std::string>& text) {
    return common::json::Value(text.value_or(""));
  }
  static bool matches(const std::optional<std::string>& text, const common::json::Value& v) {
    const std::string* held = v.if_string();
    return held != nullptr && *held == text.value_or("");
  }
  static void append_text(const std::optional<std::string>& text, std::string& out);
};

// The tag selects the fields beside it: 0 none, 1 subject, 2 optional diagnostic, 3 diagnostic,
// 4 host.
std::size_t notification_table(NotificationTag tag);

constexpr auto codec_schema(codec::Type<NotificationKind>) {
  using K = NotificationKind;
  return codec::selected<K>("internally tagged enum NotificationKind", "kind", &K::tag, notification_table,
                            codec::fields<K>(), codec::fields<K>(codec::required("subject", &K::subject)),
                            codec::fields<K>(codec::null_when_none("diagnostic", &K::diagnostic)),
                            codec::fields<K>(codec::required<PresentTextCodec>("diagnostic", &K::diagnostic)),
                            codec::fields<K>(codec::required("host", &K::host)));
}
constexpr auto codec_schema(codec::Type<Notification>) {
  using N = Notification;
  return codec::record<N>("struct Notification", codec::open, codec::required("id", &N::id),
                          codec::required("kind", &N::kind), codec::required("published_at", &N::published_at))
      .objects_only();
}

std::string_view to_string(CopySubject value);
std::string_view to_string(NotificationTag value);

void append_json(std::string& out, CopySubject value);
void append_json(std::string& out, const NotificationKind& kind);
void append_json(std::string& out, const Notification& notification);

Result<CopySubject> read_copy_subject(const common::json::Value& value);
// The same reader serves a kind inside a snapshot and one inside an interface command.
Result<NotificationKind> read_notification_kind(const common::json::Value& value);
Result<Notification> read_notification(const common::json::Value& value);

}  // namespace norvane::desktop
