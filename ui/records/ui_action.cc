#include "ui/records/ui_action.h"

#include <array>
#include <utility>

#include "ui/records/writer.h"

namespace norvane::ui {

namespace {

using C = UiAction::Command;

template <C command, typename Data>
UiAction make(Data data) {
  return UiAction(std::in_place_index<static_cast<std::size_t>(command)>, std::move(data));
}

template <std::size_t... I>
constexpr auto make_plain_builders(std::index_sequence<I...>) {
  return std::array<UiAction (*)(), sizeof...(I)>{+[]() { return UiAction(std::in_place_index<I>); }...};
}
constexpr auto kBuilders = make_plain_builders(std::make_index_sequence<std::variant_size_v<UiAction::variant>>{});

}  // namespace

UiAction UiAction::cleanup_preview(CleanupScope scope) { return make<C::cleanup_preview>(action::CleanupPreview{scope}); }
UiAction UiAction::cleanup_page(std::int64_t number, std::string query) {
  return make<C::cleanup_page>(action::CleanupPage{number, std::move(query)});
}
UiAction UiAction::upload_all(bool enabled) { return make<C::upload_all>(action::Enabled{enabled}); }
UiAction UiAction::install_mcp(McpHost host) { return make<C::install_mcp>(action::InstallMcp{host}); }
UiAction UiAction::publish_notification(NotificationKind kind) {
  return make<C::publish_notification>(action::PublishNotification{std::move(kind)});
}
UiAction UiAction::dismiss_notification(std::uint64_t id) {
  return make<C::dismiss_notification>(action::DismissNotification{id});
}
UiAction UiAction::chat_page(std::int64_t number, std::string query, ChatFilter filter,
                             std::optional<std::string> project_id, std::optional<std::string> worktree_path) {
  return make<C::chat_page>(
      action::ChatPage{number, std::move(query), filter, std::move(project_id), std::move(worktree_path)});
}
UiAction UiAction::project_page(std::int64_t number, std::string query) {
  return make<C::project_page>(action::ProjectPage{number, std::move(query)});
}
UiAction UiAction::related_page(std::int64_t number) { return make<C::related_page>(action::RelatedPage{number}); }
UiAction UiAction::open_chat(std::string id) { return make<C::open_chat>(action::OpenChat{std::move(id)}); }
UiAction UiAction::updater_status(bool available, std::uint64_t completed_id) {
  return make<C::updater_status>(action::UpdaterStatus{available, completed_id});
}
UiAction UiAction::set_turbo_indexing(bool enabled) { return make<C::set_turbo_indexing>(action::Enabled{enabled}); }
UiAction UiAction::plain(Command command) { return kBuilders[static_cast<std::size_t>(command)](); }

std::string UiAction::encode() const {
  std::string out = "{";
  std::visit([&](const auto& data) { append_fields(out, data); }, static_cast<const variant&>(*this));
  append_key<UiAction>(out, codec::schema_of<UiAction>.tag_key);
  common::json::append_string(out, tag_of(*this), kActionText);
  out += '}';
  return out;
}

}  // namespace norvane::ui
