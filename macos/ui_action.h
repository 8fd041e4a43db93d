#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/codec/codec.h"
#include "common/json/value.h"
#include "common/result.h"
#include "desktop-common/store/cleanup_records.h"
#include "desktop-common/store/notification.h"
#include "desktop-common/store/page_records.h"
#include "desktop-common/store/service_state.h"

// The interface's command record: one JSON object per line, tagged by "command", its fields beside
// the tag. The parent reads it from the interface and writes it into worker requests; the worker
// reads it back from them.
namespace norvane::macos {

namespace codec = common::codec;

struct Scan {
  friend bool operator==(const Scan&, const Scan&) = default;
};
struct Login {
  friend bool operator==(const Login&, const Login&) = default;
};
struct ReopenLogin {
  friend bool operator==(const ReopenLogin&, const ReopenLogin&) = default;
};
struct Logout {
  friend bool operator==(const Logout&, const Logout&) = default;
};
struct CleanupPreview {
  desktop::CleanupScope scope = desktop::CleanupScope::all;
  friend bool operator==(const CleanupPreview&, const CleanupPreview&) = default;
};
struct Cleanup {
  friend bool operator==(const Cleanup&, const Cleanup&) = default;
};
struct CleanupPage {
  std::uint64_t number = 0;
  std::string query;
  friend bool operator==(const CleanupPage&, const CleanupPage&) = default;
};
struct RestartSearchService {
  friend bool operator==(const RestartSearchService&, const RestartSearchService&) = default;
};
struct Quit {
  friend bool operator==(const Quit&, const Quit&) = default;
};
struct CheckForUpdates {
  friend bool operator==(const CheckForUpdates&, const CheckForUpdates&) = default;
};
struct UpdaterStatus {
  bool available = false;
  std::uint64_t completed_id = 0;
  friend bool operator==(const UpdaterStatus&, const UpdaterStatus&) = default;
};
struct UploadAll {
  bool enabled = false;
  friend bool operator==(const UploadAll&, const UploadAll&) = default;
};
struct InstallMcp {
  desktop::McpTarget host = desktop::McpTarget::codex;
  friend bool operator==(const InstallMcp&, const InstallMcp&) = default;
};
struct PublishNotification {
  desktop::NotificationKind notification;
  friend bool operator==(const PublishNotification&, const PublishNotification&) = default;
};
struct DismissNotification {
  std::uint64_t id = 0;
  friend bool operator==(const DismissNotification&, const DismissNotification&) = default;
};
struct SetTurboIndexing {
  bool enabled = false;
  friend bool operator==(const SetTurboIndexing&, const SetTurboIndexing&) = default;
};
struct ChatPage {
  std::uint64_t number = 0;
  std::string query;
  desktop::ChatFilter filter = desktop::ChatFilter::all;
  std::optional<std::string> project_id;
  std::optional<std::string> worktree_path;
  friend bool operator==(const ChatPage&, const ChatPage&) = default;
};
struct ProjectPage {
  std::uint64_t number = 0;
  std::string query;
  friend bool operator==(const ProjectPage&, const ProjectPage&) = default;
};
struct RelatedPage {
  std::uint64_t number = 0;
  friend bool operator==(const RelatedPage&, const RelatedPage&) = default;
};
struct OpenChat {
  std::string id;
  friend bool operator==(const OpenChat&, const OpenChat&) = default;
};

// The 20 commands in declaration order, which is also the order of their names.
struct UiAction : std::variant<Scan, Login, ReopenLogin, Logout, CleanupPreview, Cleanup, CleanupPage,
                               RestartSearchService, Quit, CheckForUpdates, UpdaterStatus, UploadAll, InstallMcp,
                               PublishNotification, DismissNotification, SetTurboIndexing, ChatPage, ProjectPage,
                               RelatedPage, OpenChat> {
  using variant::variant;
};

// The interface records' own readers and writers, used as field codecs: enumerations only as their
// strings, the notification kind by its tagged reader (which passes over keys of other kinds).
template <typename E>
struct DesktopEnumCodec {
  static Status read(const common::json::Value& v, E& out, codec::Context);
  static common::json::Value write(E e);
  static bool matches(E e, const common::json::Value& v);
};
struct NotificationKindCodec {
  static Status read(const common::json::Value& v, desktop::NotificationKind& out, codec::Context);
  static common::json::Value write(const desktop::NotificationKind& kind);
  static bool matches(const desktop::NotificationKind& kind, const common::json::Value& v);
  static void append_text(const desktop::NotificationKind& kind, std::string& out);
};

#define NORVANE_UNIT_ACTION(Name)                                                  \
  constexpr auto codec_schema(codec::Type<Name>) {                                 \
    return codec::record<Name>("struct variant UiAction::" #Name, codec::closed).objects_only(); \
  }
NORVANE_UNIT_ACTION(Scan)
NORVANE_UNIT_ACTION(Login)
NORVANE_UNIT_ACTION(ReopenLogin)
NORVANE_UNIT_ACTION(Logout)
NORVANE_UNIT_ACTION(Cleanup)
NORVANE_UNIT_ACTION(RestartSearchService)
NORVANE_UNIT_ACTION(Quit)
NORVANE_UNIT_ACTION(CheckForUpdates)
#undef NORVANE_UNIT_ACTION

constexpr auto codec_schema(codec::Type<CleanupPreview>) {
  using R = CleanupPreview;
  return codec::record<R>("struct variant UiAction::CleanupPreview", codec::closed,
                          codec::required<DesktopEnumCodec<desktop::CleanupScope>>("scope", &R::scope))
      .objects_only();
}
constexpr auto codec_schema(codec::Type<CleanupPage>) {
  using R = CleanupPage;
  return codec::record<R>("struct variant UiAction::CleanupPage", codec::closed, codec::required("number", &R::number),
                          codec::required("query", &R::query))
      .objects_only();
}
constexpr auto codec_schema(codec::Type<UpdaterStatus>) {
  using R = UpdaterStatus;
  return codec::record<R>("struct variant UiAction::UpdaterStatus", codec::closed,
                          codec::required("available", &R::available),
                          codec::required("completed_id", &R::completed_id))
      .objects_only();
}
constexpr auto codec_schema(codec::Type<UploadAll>) {
  using R = UploadAll;
  return codec::record<R>("struct variant UiAction::UploadAll", codec::closed, codec::required("enabled", &R::enabled))
      .objects_only();
}
constexpr auto codec_schema(codec::Type<InstallMcp>) {
  using R = InstallMcp;
  return codec::record<R>("struct variant UiAction::InstallMcp", codec::closed,
                          codec::required<DesktopEnumCodec<desktop::McpTarget>>("host", &R::host))
      .objects_only();
}
constexpr auto codec_schema(codec::Type<PublishNotification>) {
  using R = PublishNotification;
  return codec::record<R>("struct variant UiAction::PublishNotification", codec::closed,
                          codec::required<NotificationKindCodec>("notification", &R::notification))
      .objects_only();
}
constexpr auto codec_schema(codec::Type<DismissNotification>) {
  using R = DismissNotification;
  return codec::record<R>("struct variant UiAction::DismissNotification", codec::closed,
                          codec::required("id", &R::id))
      .objects_only();
}
constexpr auto codec_schema(codec::Type<SetTurboIndexing>) {
  using R = SetTurboIndexing;
  return codec::record<R>("struct variant UiAction::SetTurboIndexing", codec::closed,
                          codec::required("enabled", &R::enabled))
      .objects_only();
}
constexpr auto codec_schema(codec::Type<ChatPage>) {
  using R = ChatPage;
  return codec::record<R>("struct variant UiAction::ChatPage", codec::closed, codec::required("number", &R::number),
                          codec::required("query", &R::query),
                          codec::required<DesktopEnumCodec<desktop::ChatFilter>>("filter", &R::filter),
                          codec::null_when_none("project_id", &R::project_id),
                          codec::null_when_none("worktree_path", &R::worktree_path))
      .objects_only();
}
constexpr auto codec_schema(codec::Type<ProjectPage>) {
  using R = ProjectPage;
  return codec::record<R>("struct variant UiAction::ProjectPage", codec::closed, codec::required("number", &R::number),
                          codec::required("query", &R::query))
      .objects_only();
}
constexpr auto codec_schema(codec::Type<RelatedPage>) {
  using R = RelatedPage;
  return codec::record<R>("struct variant UiAction::RelatedPage", codec::closed, codec::required("number", &R::number))
      .objects_only();
}
constexpr auto codec_schema(codec::Type<OpenChat>) {
  using R = OpenChat;
  return codec::record<R>("struct variant UiAction::OpenChat", codec::closed, codec::required("id", &R::id))
      .objects_only();
}

constexpr auto codec_schema(codec::Type<UiAction>) {
  return codec::tagged<UiAction>("UiAction", "command",
                                 {"scan", "login", "reopen_login", "logout", "cleanup_preview", "cleanup",
                                  "cleanup_page", "restart_search_service", "quit", "check_for_updates",
                                  "updater_status", "upload_all", "install_mcp", "publish_notification",
                                  "dismiss_notification", "set_turbo_indexing", "chat_page", "project_page",
                                  "related_page", "open_chat"})
      .string_tags_only();
}

// The action as a field of a larger record: an object only (no array form), read strictly.
struct UiActionCodec {
  static Status read(const common::json::Value& v, UiAction& out, codec::Context cx);
  static common::json::Value write(const UiAction& action) { return codec::write(action); }
  static bool matches(const UiAction& action, const common::json::Value& v) { return codec::matches(action, v); }
  static void append_text(const UiAction& action, std::string& out);
};

// The command name of an action, e.g. "chat_page".
std::string_view command_name(const UiAction& action);

// Reads one interface line (without its LF): exactly one object, at most 127 levels deep.
Result<UiAction> read_ui_action(std::string_view line);

// Compact JSON: "command" first, then the fields in table order; never fails.
void append_json(std::string& out, const UiAction& action);
std::string to_json(const UiAction& action);

}  // namespace norvane::macos
