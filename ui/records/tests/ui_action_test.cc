/*
 * Pins the exact bytes UiAction::encode writes for each command and checks which commands may be
 * sent regardless of lifecycle. Each case pairs a factory call with its expected line.
 */
#include <gtest/gtest.h>

#include "ui/records/ui_action.h"

namespace norvane::ui {
namespace {

using C = UiAction::Command;

TEST(UiAction, LinesByteForByte) {
  struct Case {
    UiAction action;
    const char* line;
  };
  const Case cases[] = {
      {UiAction::chat_page(0, "", ChatFilter::all, std::nullopt, std::nullopt),
       R"({"number":0,"query":"","filter":"all","command":"chat_page"})"},
      {UiAction::chat_page(2, "x", ChatFilter::local, "github:octo/tool", std::nullopt),
       R"({"number":2,"query":"x","filter":"local","project_id":"github:octo\/tool","command":"chat_page"})"},
      {UiAction::chat_page(0, "src/main", ChatFilter::uploaded, "directory:/a", "/a/b"),
       R"({"number":0,"query":"src\/main","filter":"uploaded","project_id":"directory:\/a","worktree_path":"\/a\/b","command":"chat_page"})"},
      {UiAction::chat_page(0, "say \"hi\"\\\n\x01 caf\xC3\xA9", ChatFilter::all, std::nullopt, std::nullopt),
       "{\"number\":0,\"query\":\"say \\\"hi\\\"\\\\\\n\\u0001 caf\xC3\xA9\",\"filter\":\"all\",\"command\":\"chat_page\"}"},
      {UiAction::cleanup_preview(CleanupScope::thirty_days), R"({"scope":"thirty_days","command":"cleanup_preview"})"},
      {UiAction::cleanup_page(1, "q"), R"({"number":1,"query":"q","command":"cleanup_page"})"},
      {UiAction::upload_all(true), R"({"enabled":true,"command":"upload_all"})"},
      {UiAction::install_mcp(McpHost::claude_code), R"({"host":"claude_code","command":"install_mcp"})"},
      {UiAction::publish_notification(NotificationKind::copied(CopySubject::commit)),
       R"({"notification":{"kind":"copied","subject":"commit"},"command":"publish_notification"})"},
      {UiAction::publish_notification(NotificationKind::login_item_registration_failed(std::nullopt)),
       R"({"notification":{"kind":"login_item_registration_failed"},"command":"publish_notification"})"},
      {UiAction::dismiss_notification(18446744073709551615ull),
       R"({"id":18446744073709551615,"command":"dismiss_notification"})"},
      {UiAction::project_page(3, ""), R"({"number":3,"query":"","command":"project_page"})"},
      {UiAction::related_page(1), R"({"number":1,"command":"related_page"})"},
      {UiAction::open_chat("codex/c1"), R"({"id":"codex\/c1","command":"open_chat"})"},
      {UiAction::updater_status(false, 7), R"({"available":false,"completed_id":7,"command":"updater_status"})"},
      {UiAction::set_turbo_indexing(false), R"({"enabled":false,"command":"set_turbo_indexing"})"},
      {UiAction::plain(C::scan), R"({"command":"scan"})"},
      {UiAction::plain(C::login), R"({"command":"login"})"},
      {UiAction::plain(C::reopen_login), R"({"command":"reopen_login"})"},
      {UiAction::plain(C::logout), R"({"command":"logout"})"},
      {UiAction::plain(C::cleanup), R"({"command":"cleanup"})"},
      {UiAction::plain(C::restart_search_service), R"({"command":"restart_search_service"})"},
      {UiAction::plain(C::quit), R"({"command":"quit"})"},
      {UiAction::plain(C::check_for_updates), R"({"command":"check_for_updates"})"},
  };
  // Comparing strings rather than parsed JSON makes key order and escape choices part of what the
  // tests pin.
  for (const Case& c : cases) EXPECT_EQ(c.action.encode(), c.line);
}

TEST(UiAction, OnlyQuitIsLifecycleSafe) {
  // Casting each variant index to Command relies on the enumerators numbering the variant
  // alternatives from 0 in the same order. plain(command) is built for every one of them, and quit
  // must be the only lifecycle-safe one.
  for (std::size_t i = 0; i < std::variant_size_v<UiAction::variant>; ++i) {
    auto command = static_cast<C>(i);
    EXPECT_EQ(UiAction::plain(command).is_lifecycle_safe(), command == C::quit);
  }
}

}  // namespace
}  // namespace norvane::ui
