// Finding history through the service program: the panel's search shows the messages of a
// generated chat, and an agent's MCP client (the reference SDK) finds the same messages and reads
// around one of them.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "common/json/writer.h"
#include "desktop-common/mcp/tests/mcp_sdk_client.h"
#include "macos/tests/signed_in_run.h"

namespace norvane::macos {
namespace {

namespace json = common::json;
using desktop::AppSnapshot;
using desktop::StatusKind;
using testing::read_file;
using namespace std::chrono_literals;

class HistoryEndToEnd : public testing::SignedInRun {
 protected:
  void SetUp() override {
    if (desktop::testing::installed_mcp_clients().empty()) GTEST_SKIP() << desktop::testing::kMcpClientsMissing;
  }

  // The structured answers of these calls ([{name, arguments}]) in order; none when one failed.
  std::vector<json::Value> tool_calls(const std::string& calls) {
    std::string url = "http://127.0.0.1:" + std::to_string(service_->mcp_port()) + "/mcp";
    json::Value report = desktop::testing::run_mcp_sdk_client(url, calls, root_.path());
    std::vector<json::Value> answers;
    if (!report.is_object()) return {};
    for (const json::Value& call : report.find("calls")->as_array()) {
      const json::Value* result = call.find("result");
      const json::Value* content = result != nullptr ? result->find("structuredContent") : nullptr;
      if (content == nullptr || !content->is_object()) {
        ADD_FAILURE() << json::to_string(call);
        return {};
      }
      answers.push_back(*content);
    }
    return answers;
  }
};

TEST_F(HistoryEndToEnd, PanelSearchAndAgentToolsFindTheSameMessages) {
  auto chat = add_codex("0199a1b2-0000-7000-8000-0000000000c1", "sessions", 3, "quince");
  add_codex("0199a1b2-0000-7000-8000-0000000000c2", "sessions", 3);
  add_claude_code("5d1c7e38-0000-4000-8000-0000000000c3", 2);
  start();
  // A pass that deferred nothing: the first scan indexes the chats itself while the background
  // pass defers them, and the pass after the scan finds them all indexed.
  ASSERT_TRUE(ui_.next_snapshot(
      [](const AppSnapshot& s) {
        return s.local.kind == StatusKind::local_index_complete && s.local.index_metrics.changing == 0 &&
               s.local.index_metrics.errors == 0 && s.activities.scan == desktop::Activity::idle;
      },
      120s))
      << read_file(service_->log());

  ChatPage search;
  search.query = "quince";
  ASSERT_TRUE(ui_.send(UiAction{search}));
  auto page = ui_.next_snapshot(
      [](const AppSnapshot& s) { return s.chat_page.query == "quince" && !s.chat_page.loading; });
  ASSERT_TRUE(page) << read_file(service_->log());
  EXPECT_FALSE(page->chat_page.error) << page->chat_page.error->diagnostic;
  // The panel's rows, as the history paths an agent is given.
  std::set<std::string> shown;
  for (const auto& row : page->search_results) {
    EXPECT_EQ(row.chat.id, "codex/" + chat.id);
    EXPECT_TRUE(row.text.starts_with("quince number")) << row.text;
    shown.insert("/codex/" + chat.id + "/" + row.id);
  }
  EXPECT_EQ(shown.size(), 3u) << desktop::write_snapshot(*page).value();

  auto searched = tool_calls(R"([{"name":"search_project_history","arguments":{"query":"quince"}}])");
  ASSERT_EQ(searched.size(), 1u);
  std::set<std::string> found;
  std::string middle;
  for (const json::Value& hit : searched[0].find("results")->as_array()) {
    found.insert(hit.find("path")->as_string());
    if (hit.find("excerpt")->as_string().find("quince number1") != std::string::npos) {
      middle = hit.find("path")->as_string();
    }
  }
  EXPECT_EQ(found, shown) << json::to_string(searched[0]);
  ASSERT_FALSE(middle.empty()) << json::to_string(searched[0]);

  auto read = tool_calls(R"([{"name":"get_message_context","arguments":{"path":")" + middle + R"("}},
    {"name":"get_message_context","arguments":{"path":")" + middle + R"(","view":"context","before":1,"after":1}}])");
  ASSERT_EQ(read.size(), 2u);
  EXPECT_NE(json::to_string(read[0]).find("quince number1"), std::string::npos) << json::to_string(read[0]);
  // Around the middle message lie the other two.
  std::set<std::string> around;
  if (const json::Value* children = read[1].find("children")) {
    for (const json::Value& child : children->as_array()) around.insert(child.find("path")->as_string());
  }
  EXPECT_EQ(around, shown) << json::to_string(read[1]);
  stop();
}

// Chats indexed while signed out stay searchable right after signing in: the account takes
// the guest history in, and the status never claims a ready history that search refuses.
TEST_F(HistoryEndToEnd, SigningInKeepsLocalSearchWorking) {
  add_codex("0199a1b2-0000-7000-8000-0000000000d1", "sessions", 3, "quince");
  add_codex("0199a1b2-0000-7000-8000-0000000000d2", "sessions", 2);
  add_claude_code("5d1c7e38-0000-4000-8000-0000000000d3", 2);
  start();
  ASSERT_TRUE(ui_.next_snapshot(
      [](const AppSnapshot& s) {
        return s.local.kind == StatusKind::local_index_complete && s.activities.scan == desktop::Activity::idle;
      },
      120s))
      << read_file(service_->log());
  sign_in();

  // Each answer is a new search, as the panel sends one for every edit of the field.
  ChatPage search;
  std::optional<AppSnapshot> page;
  for (int attempt = 0; attempt < 40 && !(page && page->search_results.size() == 3); ++attempt) {
    search.query = attempt % 2 == 0 ? "quince" : "quince ";
    ASSERT_TRUE(ui_.send(UiAction{search}));
    page = ui_.next_snapshot([&](const AppSnapshot& s) { return s.chat_page.query == search.query && !s.chat_page.loading; });
    ASSERT_TRUE(page) << read_file(service_->log());
    if (page->chat_page.error) {
      // A refused search must not sit beside a status that says the history is ready.
      EXPECT_NE(page->local.kind, StatusKind::local_index_complete) << page->chat_page.error->diagnostic;
    }
  }
  ASSERT_TRUE(page);
  ASSERT_EQ(page->search_results.size(), 3u) << (page->chat_page.error ? page->chat_page.error->diagnostic : std::string())
                                              << read_file(service_->log());
  // The summary counts the hits shown, not the chats whose titles hold the word.
  EXPECT_EQ(page->chat_page.total, 3u);
  stop();
}

}  // namespace
}  // namespace norvane::macos
