// Hiding the program's own tool traffic among search hits, over chats indexed into the stand-in
// engine and read back through a file store that counts what is read.

#include <gtest/gtest.h>

#include "search/navigation/own_history.h"
#include "search/tests/navigation_fixture.h"

namespace norvane::search::navigation {
namespace {

using common::parser::SourceKind;
using testing::claude_assistant;
using testing::codex_item;
using testing::codex_message;

const std::string kClaudeHead =
    R"("isSidechain":false,"timestamp":"2026-03-04T05:06:07.890Z","userType":"external","entrypoint":"cli","cwd":"/a","sessionId":"s","version":"2.1.3","gitBranch":"main",)";

std::string claude_tool_use(const std::string& uuid, const std::string& id, const std::string& name) {
  return R"({"parentUuid":null,)" + kClaudeHead + R"("uuid":")" + uuid +
         R"(","type":"assistant","requestId":"r","message":{"model":"m","id":"msg_)" + uuid +
         R"(","type":"message","role":"assistant","content":[{"type":"tool_use","id":")" + id + R"(","name":")" + name +
         R"(","input":{"query":"zebra"},"caller":{"type":"direct"},"provider_specific_fields":null}],"stop_reason":"tool_use","stop_sequence":null,"stop_details":null,"usage":{"input_tokens":1,"cache_creation_input_tokens":0,"cache_read_input_tokens":0,"output_tokens":1,"server_tool_use":{"web_search_requests":0,"web_fetch_requests":0},"service_tier":"standard","cache_creation":{"ephemeral_1h_input_tokens":0,"ephemeral_5m_input_tokens":0},"inference_geo":null,"iterations":[],"speed":null},"diagnostics":null,"container":null,"context_management":{"applied_edits":[]}}})"
         "\n";
}

std::string claude_tool_result(const std::string& uuid, const std::string& id) {
  return R"({"parentUuid":null,)" + kClaudeHead + R"("uuid":")" + uuid +
         R"(","type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":")" + id +
         R"(","content":"zebra stripes found"}]}})"
         "\n";
}

class OwnHistoryTest : public testing::NavigationFixture {
 protected:
  // Whether each of `hits` (all the chat's documents when empty) is hidden, as hits of one page.
  std::vector<bool> hidden(SourceKind source, const testing::IndexedChat& chat, std::vector<std::size_t> hits = {}) {
    if (hits.empty()) {
      for (std::size_t i = 0; i < chat.documents.size(); ++i) hits.push_back(i);
    }
    HidingScan scan(chat.documents);
    std::vector<bool> out;
    for (std::size_t i : hits) {
      auto own = run(is_history(*store_, source, chat.documents[i], scan));
      EXPECT_TRUE(own.ok()) << own.error().error.chain();
      out.push_back(own.ok() && *own);
    }
    return out;
  }
};

TEST_F(OwnHistoryTest, OwnCallsAndTheirResultsAreHiddenOthersShown) {
  std::string chat = codex_message(0, "user", "look for zebras");
  chat += codex_item(1, R"({"type":"function_call","id":"f1","call_id":"call_own","name":"search_project_history","namespace":"mcp__norvane","arguments":"{\"query\":\"zebra\"}"})");
  chat += codex_item(2, R"({"type":"function_call_output","call_id":"call_own","output":"zebra stripes found"})");
  chat += codex_item(3, R"({"type":"function_call","id":"f2","call_id":"call_shell","name":"shell","arguments":"{\"command\":\"grep zebra\"}"})");
  chat += codex_item(4, R"({"type":"function_call_output","call_id":"call_shell","output":"zebra in the zoo"})");
  // A message that only talks about the tool is neither a call nor a result.
  chat += codex_message(5, "assistant", "I used search_project_history for zebras");
  const testing::IndexedChat indexed = add_chat(SourceKind::codex, "chat-1", chat);
  ASSERT_EQ(indexed.documents.size(), 6u);
  EXPECT_EQ(hidden(SourceKind::codex, indexed), (std::vector<bool>{false, true, true, false, false, false}));
}

// The call a result answers is found however far back it lies, without reading the chat up to it.
TEST_F(OwnHistoryTest, AResultFarFromItsCallIsHiddenWithoutReadingTheChat) {
  std::string chat = claude_tool_use("a-1", "toolu_own", "mcp__norvane__search_project_history");
  chat += claude_tool_use("a-2", "toolu_read", "Read");
  for (int n = 0; n < 9; ++n) chat += claude_assistant("f-" + std::to_string(n), "filler", 1 << 20);
  chat += claude_tool_result("u-1", "toolu_own");
  chat += claude_tool_result("u-2", "toolu_read");
  chat += claude_tool_result("u-3", "toolu_unknown");
  const testing::IndexedChat indexed = add_chat(SourceKind::claude_code, "claude-1", chat);
  ASSERT_EQ(indexed.documents.size(), 14u);
  const std::vector<std::size_t> hits = {11, 12, 13, 0, 1};
  const std::uint64_t before = store_->bytes_read();
  EXPECT_EQ(hidden(SourceKind::claude_code, indexed, hits), (std::vector<bool>{true, false, false, true, false}));
  // The hits' own records and the one record that names our tool, nothing of the 9 MiB between.
  std::uint64_t records = 0;
  for (std::size_t i : hits) records += indexed.documents[i].raw_byte_end - indexed.documents[i].raw_byte_start;
  EXPECT_LT(store_->bytes_read() - before, 2 * records);
}

}  // namespace
}  // namespace norvane::search::navigation
