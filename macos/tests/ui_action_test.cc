#include "macos/ui_action.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace norvane::macos {
namespace {

using desktop::ChatFilter;
using desktop::CleanupScope;
using desktop::McpTarget;
using desktop::NotificationKind;

struct Case {
  std::string text;
  std::optional<UiAction> expected;  // none: rejected
};

TEST(UiAction, ReadsTheInterfaceLinesStrictly) {
  const Case cases[] = {
      {R"({"number":3,"command":"related_page"})", RelatedPage{3}},
      {R"({"command":"scan"})", Scan{}},
      {R"( {"command":"scan"} )", Scan{}},
      {"{\"command\":\"scan\"}\r", Scan{}},
      {R"({"command":"scan","number":1})", std::nullopt},
      {R"({"command":"scan","command":"scan"})", std::nullopt},
      {R"({"command":"Scan"})", std::nullopt},
      {R"({"command":"scan "})", std::nullopt},
      {R"({"command":0})", std::nullopt},
      {R"({"number":1})", std::nullopt},
      {R"(["scan"])", std::nullopt},
      {R"("scan")", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
      {"  \t", std::nullopt},
      {R"({"command":"scan"}{"command":"scan"})", std::nullopt},
      {R"({"command":"scan"} x)", std::nullopt},
      // chat_page: the project keys may be left out or null, never of another type.
      {R"({"command":"chat_page","number":0,"query":"","filter":"all"})", ChatPage{0, "", ChatFilter::all, {}, {}}},
      {R"({"command":"chat_page","number":0,"query":"","filter":"all","project_id":null})",
       ChatPage{0, "", ChatFilter::all, {}, {}}},
      {R"({"filter":"uploaded","worktree_path":"\/w","command":"chat_page","number":2,"query":"q","project_id":"p"})",
       ChatPage{2, "q", ChatFilter::uploaded, "p", "/w"}},
      {R"({"command":"chat_page","number":0,"query":"","filter":"all","project_id":5})", std::nullopt},
      {R"({"command":"chat_page","number":0,"query":"","filter":"ALL"})", std::nullopt},
      {R"({"command":"chat_page","number":0,"query":""})", std::nullopt},
      // Page numbers: unsigned 64-bit JSON integers only.
      {R"({"command":"related_page","number":18446744073709551615})", RelatedPage{18446744073709551615u}},
      {R"({"command":"related_page","number":-1})", std::nullopt},
      {R"({"command":"related_page","number":1.0})", std::nullopt},
      {R"({"command":"related_page","number":1e2})", std::nullopt},
      {R"({"command":"related_page","number":18446744073709551616})", std::nullopt},
      {R"({"command":"related_page","number":"1"})", std::nullopt},
      {R"({"command":"related_page","number":1,"number":1})", std::nullopt},
      {R"({"command":"upload_all","enabled":true})", UploadAll{true}},
      {R"({"command":"upload_all","enabled":1})", std::nullopt},
      {R"({"command":"install_mcp","host":"claude_code"})", InstallMcp{McpTarget::claude_code}},
      {R"({"command":"install_mcp","host":"claude-code"})", std::nullopt},
      {R"({"command":"install_mcp","host":{"codex":null}})", std::nullopt},
      {R"({"command":"cleanup_preview","scope":"ninety_days"})", CleanupPreview{CleanupScope::ninety_days}},
      {R"({"command":"cleanup_page","number":1,"query":"x"})", CleanupPage{1, "x"}},
      {R"({"command":"updater_status","available":true,"completed_id":7})", UpdaterStatus{true, 7}},
      {R"({"command":"dismiss_notification","id":5})", DismissNotification{5}},
      {R"({"command":"set_turbo_indexing","enabled":false})", SetTurboIndexing{false}},
      {R"({"command":"project_page","number":4,"query":""})", ProjectPage{4, ""}},
      {R"({"command":"open_chat","id":"anything"})", OpenChat{"anything"}},
      {R"({"command":"publish_notification","notification":{"kind":"view_unavailable"}})",
       PublishNotification{NotificationKind::view_unavailable()}},
      {R"({"command":"publish_notification","notification":{"kind":"copied","subject":"branch"}})",
       PublishNotification{NotificationKind::copied(desktop::CopySubject::branch)}},
      {R"({"command":"quit"})", Quit{}},
  };
  for (const Case& c : cases) {
    auto read = read_ui_action(c.text);
    if (c.expected) {
      ASSERT_TRUE(read.ok()) << c.text << ": " << read.error().chain();
      EXPECT_EQ(*read, *c.expected) << c.text;
    } else {
      EXPECT_FALSE(read.ok()) << c.text;
    }
  }
}

TEST(UiAction, RejectionsCarryTheFormatsMessage) {
  EXPECT_EQ(read_ui_action(R"({"command":"scan","number":1})").error().message(),
            "unknown field `number`, there are no fields");
  EXPECT_EQ(read_ui_action(R"({"command":"scan","command":"scan"})").error().message(), "duplicate field `command`");
  EXPECT_EQ(read_ui_action(R"({"number":1})").error().message(), "missing field `command`");
}

TEST(UiAction, WritesCommandFirstThenTheFieldsInTableOrder) {
  EXPECT_EQ(to_json(ChatPage{0, "", ChatFilter::all, {}, {}}),
            R"({"command":"chat_page","number":0,"query":"","filter":"all","project_id":null,"worktree_path":null})");
  EXPECT_EQ(to_json(ChatPage{1, "a/b", ChatFilter::local, "p", "/w"}),
            R"({"command":"chat_page","number":1,"query":"a/b","filter":"local","project_id":"p","worktree_path":"/w"})");
  EXPECT_EQ(to_json(Scan{}), R"({"command":"scan"})");
  EXPECT_EQ(to_json(UpdaterStatus{true, 3}), R"({"command":"updater_status","available":true,"completed_id":3})");
  EXPECT_EQ(to_json(PublishNotification{NotificationKind::copied(desktop::CopySubject::chat_id)}),
            R"({"command":"publish_notification","notification":{"kind":"copied","subject":"chat_id"}})");
}

TEST(UiAction, EveryCommandWritesAndReadsBackEqual) {
  const UiAction all[] = {Scan{},
                          Login{},
                          ReopenLogin{},
                          Logout{},
                          CleanupPreview{CleanupScope::thirty_days},
                          Cleanup{},
                          CleanupPage{2, "q\"uote"},
                          RestartSearchService{},
                          Quit{},
                          CheckForUpdates{},
                          UpdaterStatus{false, 18446744073709551615u},
                          UploadAll{true},
                          InstallMcp{McpTarget::codex},
                          PublishNotification{NotificationKind::action_failed("broken")},
                          DismissNotification{9},
                          SetTurboIndexing{true},
                          ChatPage{3, "x", ChatFilter::uploaded, "p", std::nullopt},
                          ProjectPage{1, "y"},
                          RelatedPage{0},
                          OpenChat{"c-1"}};
  static_assert(std::size(all) == std::variant_size_v<UiAction::variant>);
  for (const UiAction& action : all) {
    std::string text = to_json(action);
    auto back = read_ui_action(text);
    ASSERT_TRUE(back.ok()) << text << ": " << back.error().chain();
    EXPECT_EQ(*back, action) << text;
    EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"command\":\"" + std::string(command_name(action)) + "\""), 1u) << text;
  }
}

}  // namespace
}  // namespace norvane::macos
