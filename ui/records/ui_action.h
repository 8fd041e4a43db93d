#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "common/codec/codec.h"
#include "ui/records/agents.h"
#include "ui/records/cleanup.h"
#include "ui/records/notices.h"
#include "ui/records/pages.h"

// Everything the interface asks of the service: one compact JSON object per line, the payload
// keys in table order and "command" last.
namespace norvane::ui {

namespace c = common::codec;

namespace action {
struct CleanupPreview {
  CleanupScope scope = CleanupScope::thirty_days;
};
struct CleanupPage {
  std::int64_t number = 0;
  std::string query;
};
struct Enabled {
  bool enabled = false;
};
struct InstallMcp {
  McpHost host = McpHost::codex;
};
struct PublishNotification {
  NotificationKind notification;
};
struct DismissNotification {
  std::uint64_t id = 0;
};
struct ChatPage {
  std::int64_t number = 0;
  std::string query;
  ChatFilter filter = ChatFilter::all;
  std::optional<std::string> project_id;
  std::optional<std::string> worktree_path;
};
struct ProjectPage {
  std::int64_t number = 0;
  std::string query;
};
struct RelatedPage {
  std::int64_t number = 0;
};
struct OpenChat {
  std::string id;
};
struct UpdaterStatus {
  bool available = false;
  std::uint64_t completed_id = 0;
};
struct None {};

constexpr auto codec_schema(c::Type<CleanupPreview>) {
  return c::record<CleanupPreview>("CleanupPreview", c::closed, c::required("scope", &CleanupPreview::scope));
}
constexpr auto codec_schema(c::Type<CleanupPage>) {
  return c::record<CleanupPage>("CleanupPage", c::closed, c::required("number", &CleanupPage::number),
                                c::required("query", &CleanupPage::query));
}
constexpr auto codec_schema(c::Type<Enabled>) {
  return c::record<Enabled>("Enabled", c::closed, c::required("enabled", &Enabled::enabled));
}
constexpr auto codec_schema(c::Type<InstallMcp>) {
  return c::record<InstallMcp>("InstallMcp", c::closed, c::required("host", &InstallMcp::host));
}
constexpr auto codec_schema(c::Type<PublishNotification>) {
  return c::record<PublishNotification>("PublishNotification", c::closed,
                                        c::required("notification", &PublishNotification::notification));
}
constexpr auto codec_schema(c::Type<DismissNotification>) {
  return c::record<DismissNotification>("DismissNotification", c::closed, c::required("id", &DismissNotification::id));
}
constexpr auto codec_schema(c::Type<ChatPage>) {
  return c::record<ChatPage>("ChatPage", c::closed, c::required("number", &ChatPage::number),
                             c::required("query", &ChatPage::query), c::required("filter", &ChatPage::filter),
                             c::omitted_when_none("project_id", &ChatPage::project_id),
                             c::omitted_when_none("worktree_path", &ChatPage::worktree_path));
}
constexpr auto codec_schema(c::Type<ProjectPage>) {
  return c::record<ProjectPage>("ProjectPage", c::closed, c::required("number", &ProjectPage::number),
                                c::required("query", &ProjectPage::query));
}
constexpr auto codec_schema(c::Type<RelatedPage>) {
  return c::record<RelatedPage>("RelatedPage", c::closed, c::required("number", &RelatedPage::number));
}
constexpr auto codec_schema(c::Type<OpenChat>) {
  return c::record<OpenChat>("OpenChat", c::closed, c::required("id", &OpenChat::id));
}
constexpr auto codec_schema(c::Type<UpdaterStatus>) {
  return c::record<UpdaterStatus>("UpdaterStatus", c::closed, c::required("available", &UpdaterStatus::available),
                                  c::required("completed_id", &UpdaterStatus::completed_id));
}
constexpr auto codec_schema(c::Type<None>) { return c::record<None>("None", c::closed); }
}  // namespace action

struct UiAction
    : std::variant<action::CleanupPreview, action::CleanupPage, action::Enabled, action::InstallMcp,
                   action::PublishNotification, action::DismissNotification, action::ChatPage, action::ProjectPage,
                   action::RelatedPage, action::OpenChat, action::UpdaterStatus, action::Enabled, action::None,
                   action::None, action::None, action::None, action::None, action::None, action::None, action::None> {
  using variant::variant;
  enum class Command : std::uint8_t {
    cleanup_preview,
    cleanup_page,
    upload_all,
    install_mcp,
    publish_notification,
    dismiss_notification,
    chat_page,
    project_page,
    related_page,
    open_chat,
    updater_status,
    set_turbo_indexing,
    scan,
    login,
    reopen_login,
    logout,
    cleanup,
    restart_search_service,
    quit,
    check_for_updates,
  };
  Command command() const { return static_cast<Command>(index()); }

  static UiAction cleanup_preview(CleanupScope scope);
  static UiAction cleanup_page(std::int64_t number, std::string query);
  static UiAction upload_all(bool enabled);
  static UiAction install_mcp(McpHost host);
  static UiAction publish_notification(NotificationKind kind);
  static UiAction dismiss_notification(std::uint64_t id);
  static UiAction chat_page(std::int64_t number, std::string query, ChatFilter filter,
                            std::optional<std::string> project_id, std::optional<std::string> worktree_path);
  static UiAction project_page(std::int64_t number, std::string query);
  static UiAction related_page(std::int64_t number);
  static UiAction open_chat(std::string id);
  static UiAction updater_status(bool available, std::uint64_t completed_id);
  static UiAction set_turbo_indexing(bool enabled);
  // One of the eight commands without payload.
  static UiAction plain(Command command);

  // Only quit may be sent before the service is running regularly.
  bool is_lifecycle_safe() const { return command() == Command::quit; }
  // The line without its line feed.
  std::string encode() const;
};
constexpr auto codec_schema(c::Type<UiAction>) {
  return c::tagged<UiAction>(
      "UiAction", "command",
      {"cleanup_preview", "cleanup_page", "upload_all", "install_mcp", "publish_notification", "dismiss_notification",
       "chat_page", "project_page", "related_page", "open_chat", "updater_status", "set_turbo_indexing", "scan",
       "login", "reopen_login", "logout", "cleanup", "restart_search_service", "quit", "check_for_updates"});
}

}  // namespace norvane::ui
