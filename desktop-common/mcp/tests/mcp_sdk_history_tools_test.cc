// The history tools through the reference TypeScript SDK client, which checks every structured
// answer against the tool's output schema: chats indexed into the stand-in engine, the stand-in
// online service behind them.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>

#include <filesystem>
#include <fstream>
#include <future>

#include "common/json/writer.h"
#include "desktop-common/history/tests/history_fixture.h"
#include "desktop-common/mcp/local_mcp/local_mcp_server.h"
#include "desktop-common/mcp/tests/mcp_sdk_client.h"

namespace norvane::desktop::local_mcp {
namespace {

namespace json = common::json;
using common_api::SourceKind;

class McpSdkHistoryToolsTest : public testing::HistoryFixture {
 protected:
  // The server is created in the constructor, not in SetUp, so it exists even when SetUp skips the
  // test; the destructor stops it unconditionally.
  McpSdkHistoryToolsTest() {
    server_ = LocalMcpServer::bind(runtime_.context(), 0, client_.store(), home(), state_path()).value();
    server_->mcp().set_client(client_);
    server_->mcp().with_local_index(index());
    boost::asio::co_spawn(runtime_.context(), server_->serve(),
                          [this](std::exception_ptr, Result<void, DesktopError> r) { served_.set_value(r.ok()); });
  }
  void SetUp() override {
    if (testing::installed_mcp_clients().empty()) GTEST_SKIP() << testing::kMcpClientsMissing;
  }
  // Stop, then wait until serve has ended; the expectation holds only when serve ended with
  // success.
  ~McpSdkHistoryToolsTest() override {
    server_->stop();
    EXPECT_TRUE(served_.get_future().get());
  }

  // The answers of these calls, in order: each {result} or {error}.
  json::Array calls(const std::string& list) {
    // root_ serves as the scratch directory for the calls file. A report that is not an object has
    // already been recorded as a failure, and an empty array is returned.
    json::Value report = testing::run_mcp_sdk_client(server_->url(), list, root_);
    if (!report.is_object()) return {};
    return report.find("calls")->as_array();
  }

  std::unique_ptr<LocalMcpServer> server_;
  std::promise<bool> served_;
};

// Returns the structuredContent of a successful result. When there is no result, the failure is
// recorded and a shared empty value is returned, so the caller still gets a reference.
const json::Value& structured(const json::Value& call) {
  const json::Value* result = call.find("result");
  EXPECT_NE(result, nullptr) << json::to_string(call);
  static const json::Value none;
  if (result == nullptr) return none;
  // isError must be present and false for a successful call.
  EXPECT_FALSE(result->find("isError")->as_bool()) << json::to_string(*result);
  const json::Value* content = result->find("structuredContent");
  return content != nullptr ? *content : none;
}

// Returns the text of the first content item of a tool-level error. Any other answer, a protocol
// error included, comes back as "(no tool error) " plus its JSON, so the caller's comparison fails
// and shows it.
std::string error_text(const json::Value& call) {
  const json::Value* result = call.find("result");
  if (result == nullptr || !result->find("isError")->as_bool()) return "(no tool error) " + json::to_string(call);
  return result->find("content")->as_array()[0].find("text")->as_string();
}

TEST_F(McpSdkHistoryToolsTest, SearchesReadsAroundAHitAndHidesOwnCalls) {
  // One Codex chat mentions "apple"; the other two chats hold the tool's own calls.
  add_chat(index(), "chat-1", testing::codex_chat("chat-1", 3, "apple"));
  add_chat(index(), "own-1", testing::codex_own_calls("own-1", 2));
  add_chat(index(), "claude-1", testing::claude_own_call(), SourceKind::claude_code);

  // Four searches: "apple" limited to two hits; "zebra", hidden by default; "zebra" with
  // include_norvane; and a limit of 21, above the maximum of 20.
  json::Array searched = calls(R"([
    {"name":"search_project_history","arguments":{"query":"apple","limit":2}},
    {"name":"search_project_history","arguments":{"query":"zebra"}},
    {"name":"search_project_history","arguments":{"query":"zebra","include_norvane":true}},
    {"name":"search_project_history","arguments":{"query":"apple","limit":21}}
  ])");
  ASSERT_EQ(searched.size(), 4u);
  const json::Value& first = structured(searched[0]);
  const auto& hits = first.find("results")->as_array();
  ASSERT_EQ(hits.size(), 2u);
  const std::string path = hits[0].find("path")->as_string();
  EXPECT_TRUE(path.starts_with("/codex/")) << path;
  EXPECT_TRUE(first.find("next_cursor")->is_string());
  // The only "zebra" hits lie in the own-call chats, which the default search hides.
  EXPECT_TRUE(structured(searched[1]).find("results")->as_array().empty());
  EXPECT_EQ(structured(searched[2]).find("results")->as_array().size(), 6u);  // 2 calls and 2 outputs, 1 use, 1 result
  EXPECT_EQ(error_text(searched[3]), "limit must be between 1 and 20");

  // Reads around the first hit in the default, context and children views, then tries the chat's
  // own path.
  json::Array read = calls(R"([
    {"name":"get_message_context","arguments":{"path":")" + path + R"("}},
    {"name":"get_message_context","arguments":{"path":")" + path + R"(","view":"context","before":1,"after":1}},
    {"name":"get_message_context","arguments":{"path":")" + path + R"(","view":"children"}},
    {"name":"get_message_context","arguments":{"path":"/codex/chat-1"}}
  ])");
  ASSERT_EQ(read.size(), 4u);
  EXPECT_NE(json::to_string(structured(read[0])).find("apple"), std::string::npos) << json::to_string(read[0]);
  // The context view lists the chunk and its neighbours as paths in the same chat.
  const json::Value* around = structured(read[1]).find("children");
  ASSERT_NE(around, nullptr) << json::to_string(read[1]);
  EXPECT_FALSE(around->as_array().empty());
  // The chat prefix is the hit path up to and including its last "/"; for example, "/codex/x/y"
  // gives "/codex/x/".
  const std::string chat = path.substr(0, path.rfind('/') + 1);
  for (const auto& child : around->as_array()) EXPECT_TRUE(child.find("path")->as_string().starts_with(chat));
  EXPECT_TRUE(structured(read[2]).find("children")->is_array());
  EXPECT_TRUE(error_text(read[3]).starts_with("Local history read failed: ")) << error_text(read[3]);
  // The failed read is answered locally; no request reaches the online /history/read endpoint.
  EXPECT_EQ(requests_to("/history/read"), 0u);
}

// The chat exists only online. It is restored twice to the same absolute target, then once to a
// relative destination.
TEST_F(McpSdkHistoryToolsTest, RestoresAChatOnceAndRefusesARelativeDestination) {
  sign_in();
  const std::string bytes = testing::codex_chat("chat-r", 2);
  save_online(SourceKind::codex, "chat-r", bytes);
  const std::filesystem::path target = root_ / "chat-r.jsonl";
  // The same call is sent twice in one session: the first writes the file, and the second should
  // find it already present.
  const std::string restore = R"({"name":"restore_chat","arguments":{"source":"codex","chat_id":"chat-r","destination":")" +
                              target.string() + R"("}})";
  json::Array restored = calls("[" + restore + "," + restore + R"(,
    {"name":"restore_chat","arguments":{"source":"codex","chat_id":"chat-r","destination":"relative/chat.jsonl"}}
  ])");
  ASSERT_EQ(restored.size(), 3u);
  const json::Value& written = structured(restored[0]);
  EXPECT_EQ(written.find("path")->as_string(), target.string());
  EXPECT_EQ(written.find("bytes")->as_unsigned(), bytes.size());
  EXPECT_FALSE(written.find("already_present")->as_bool());
  EXPECT_TRUE(structured(restored[1]).find("already_present")->as_bool());
  EXPECT_EQ(error_text(restored[2]), "invalid restore destination: destination must be an absolute path");
  std::ifstream file(target, std::ios::binary);
  // After both restores, the file holds exactly the bytes saved online.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), bytes);
}

}  // namespace
}  // namespace norvane::desktop::local_mcp
