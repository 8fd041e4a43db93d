// The local MCP server against the reference TypeScript SDK client and the conformance suite.
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "async/child_process.h"
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/tests/temporary_directory.h"
#include "common/tests/test_data.h"
#include "desktop-common/discovery/git_identity.h"
#include "desktop-common/discovery/tests/git_scratch.h"
#include "desktop-common/mcp/local_mcp/local_mcp_server.h"
#include "desktop-common/mcp/tests/mcp_sdk_client.h"
#include "desktop-common/mcp/tests/mcp_test_server.h"

namespace norvane::desktop::local_mcp {
namespace {

namespace json = common::json;
namespace fs = std::filesystem;
using common_api::SourceKind;

// Serializes with sorted keys and unescaped "/", so values with the same content but a different
// key order compare equal as text, and paths stay readable in failure output.
std::string sorted_text(const json::Value& value) { return json::to_string(value, {.escape_solidus = false, .sort_keys = true}); }

// Each test gets a fresh Git repository, a store holding three catalog rows, and a LocalMcpServer
// on a free port. Its serve coroutine runs on a thread that runs the io_context, so the test
// thread can block on a client process while the server answers.
class McpSdkClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping before bind leaves server null, so TearDown returns early.
    if (testing::installed_mcp_clients().empty()) GTEST_SKIP() << testing::kMcpClientsMissing;
    repo = git.repository("repo");
    // Two chats go under this repository's project id and one under another id. A listing by
    // repository path should leave the third out.
    project = project_id(repo).value();
    add_chat(SourceKind::codex, "b", project, "Second");
    add_chat(SourceKind::claude_code, "a", project, "First");
    add_chat(SourceKind::codex, "elsewhere", "path:/elsewhere", "Other");
    // Port 0 lets the system pick a free port; state.json lives in the temporary home.
    server = LocalMcpServer::bind(context, 0, store, home.path(), home.path() / "state.json").value();
    // Records whether serve ended with success. TearDown and StopLetsACallInProgressFinish both
    // wait on this promise.
    boost::asio::co_spawn(context, server->serve(),
                          [this](std::exception_ptr, Result<void, DesktopError> r) { served.set_value(r.ok()); });
    thread = std::thread([this] { context.run(); });
  }
  void TearDown() override {
    if (!server) return;
    // Stop first, then wait for serve to finish, then join: the thread's run() cannot return while
    // serve is still serving.
    server->stop();
    EXPECT_TRUE(served.get_future().get());
    thread.join();
  }

  // Builds a catalog row keyed by the source text, "/", and the id, and inserts it inside one
  // store commit.
  void add_chat(SourceKind source, std::string id, std::string project_id, std::string title) {
    ChatEntry entry;
    entry.chat_ref = {source, common_api::ChatId::from_str(id).value()};
    entry.source = agent_source(source);
    entry.id = std::string(common_api::to_string(source)) + "/" + id;
    entry.title = std::move(title);
    entry.project_id = std::move(project_id);
    store.commit([&](StoreData& data) { ApplicationStore::insert_catalog_entry(data, entry.id, entry); });
  }

  // Runs the SDK client with these calls; its JSON report.
  json::Value run_client(const std::string& calls) { return testing::run_mcp_sdk_client(server->url(), calls, home.path()); }

  norvane::testing::TemporaryDirectory home;
  testing::GitScratch git;
  fs::path repo;
  std::string project;
  ApplicationStore store = ApplicationStore::create();
  boost::asio::io_context context;
  std::unique_ptr<LocalMcpServer> server;
  std::promise<bool> served;
  std::thread thread;
};

TEST_F(McpSdkClientTest, ConnectsListsCallsAndPings) {
  std::string path = repo.string();
  // One valid listing, then six calls the server should refuse: limit 300 (outside u8), an unknown
  // field, a missing project_path, an underscored source name, a chat id containing "/", and an
  // unknown tool.
  json::Value report = run_client(R"([
    {"name":"list_project_chats","arguments":{"project_path":")" + path + R"("}},
    {"name":"list_project_chats","arguments":{"project_path":")" + path + R"(","limit":300}},
    {"name":"list_project_chats","arguments":{"project_path":")" + path + R"(","page":1}},
    {"name":"list_project_chats","arguments":{}},
    {"name":"restore_chat","arguments":{"source":"claude_code","chat_id":"c"}},
    {"name":"restore_chat","arguments":{"source":"codex","chat_id":"a/b"}},
    {"name":"no_such_tool","arguments":{}}
  ])");
  ASSERT_TRUE(report.is_object());
  // Server identity and instructions as the client received them when initializing. The tool list
  // is compared with the golden file regardless of key order.
  EXPECT_EQ(sorted_text(*report.find("server")), R"({"name":"norvane-local","version":"0.2.0"})");
  EXPECT_EQ(report.find("instructions")->as_string(), kInstructions);
  auto golden = json::read(norvane::testing::read_test_data("mcp_tools_golden.json")).value();
  EXPECT_EQ(sorted_text(*report.find("tools")), sorted_text(*golden.find("tools")));

  const auto& calls = report.find("calls")->as_array();
  ASSERT_EQ(calls.size(), 7u);
  const json::Value& listed = *calls[0].find("result");
  // The client has already checked the structured content against the output schema.
  ASSERT_NE(listed.find("isError"), nullptr);
  EXPECT_FALSE(listed.find("isError")->as_bool());
  const json::Value& structured = *listed.find("structuredContent");
  EXPECT_EQ(structured.find("project_id")->as_string(), project);
  std::vector<std::string> paths;
  for (const auto& chat : structured.find("chats")->as_array()) paths.push_back(chat.find("path")->as_string());
  // Only this project's two chats come back, claude-code first, although "b" was inserted before
  // "a".
  EXPECT_EQ(paths, (std::vector<std::string>{"/claude-code/a", "/codex/b"}));

  // Each pair is the index of a call and the text that follows "MCP error -32602: " in its error.
  // Every refusal, the unknown tool included, carries the invalid-params code.
  const std::pair<std::size_t, std::string> refusals[] = {
      {1, "failed to deserialize parameters: invalid value: integer `300`, expected u8"},
      {2, "failed to deserialize parameters: unknown field `page`, expected one of `project_path`, `title_query`, `limit`, `offset`"},
      {3, "failed to deserialize parameters: missing field `project_path`"},
      {4, "failed to deserialize parameters: unknown variant `claude_code`, expected `claude-code` or `codex`"},
      {5, "failed to deserialize parameters: chat_id is not a valid object-key component"},
      {6, "tool not found"},
  };
  for (const auto& [index, message] : refusals) {
    SCOPED_TRACE(index);
    const json::Value* error = calls[index].find("error");
    ASSERT_NE(error, nullptr) << json::to_string(calls[index]);
    EXPECT_EQ(error->find("code")->as_negative(), -32602);
    EXPECT_EQ(error->find("message")->as_string(), "MCP error -32602: " + message);
  }
  EXPECT_TRUE(report.find("ping")->is_object());
}

TEST_F(McpSdkClientTest, StopLetsACallInProgressFinish) {
  std::promise<void> entered;
  // A deadline of time_point::max means only cancel() wakes the tool. as_tuple turns the
  // cancellation into a value instead of an exception, so the tool still returns its normal
  // result.
  boost::asio::steady_timer release(context, boost::asio::steady_timer::time_point::max());
  server->mcp().set_tool("search_project_history", [&](const json::Value&) -> boost::asio::awaitable<ToolOutcome> {
    entered.set_value();
    co_await release.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    co_return json::read(R"({"results":[],"next_cursor":null,"scan_complete":true})").value();
  });
  // exchange_raw blocks until the server closes the connection, so the request runs on another
  // thread.
  auto answer = std::async(std::launch::async, [&] {
    return mcp::testing::exchange_raw(
        server->port(), mcp::testing::post(server->port(), R"({"jsonrpc":"2.0","id":1,"method":"tools/call",)"
                                                           R"("params":{"name":"search_project_history","arguments":{"query":"q"}}})"));
  });
  // Waiting until the tool is entered makes stop() land while the call is in progress.
  entered.get_future().get();
  server->stop();
  auto stopped = served.get_future();
  // Right after stop(), serve must not have finished yet, because the call is still pending.
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // The timer belongs to the io_context's thread, so it is cancelled through a post rather than
  // from the test thread.
  boost::asio::post(context, [&] { release.cancel(); });
  auto reply = mcp::testing::split_answer(answer.get());
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find(R"("scan_complete":true)"), std::string::npos);
  EXPECT_TRUE(stopped.get());
  // This test already took the promise's future, so TearDown's get_future would fail. A fresh
  // promise, already set to true, lets TearDown pass.
  served = std::promise<bool>();
  served.set_value(true);  // for TearDown
}

// Runs four scenarios of the conformance suite against the live server. Each scenario is a
// separate Node process that must exit with success.
TEST_F(McpSdkClientTest, ConformanceScenariosPass) {
  fs::path modules = testing::installed_mcp_clients();
  if (modules.empty()) return;
  for (const char* scenario : {"server-initialize", "ping", "tools-list", "dns-rebinding-protection"}) {
    SCOPED_TRACE(scenario);
    async::Command command;
    command.program = testing::mcp_clients_node(modules);
    command.args = {(modules / "@modelcontextprotocol/conformance/dist/index.js").string(), "server", "--url",
                    server->url(), "--scenario", scenario};
    command.cwd = home.path();
    auto run = async::run_with_timeout(command, std::chrono::seconds(60));
    ASSERT_TRUE(run.ok());
    // On failure, both output streams show which checks of the scenario failed.
    EXPECT_TRUE(run->status && run->status->success()) << run->stdout_data << run->stderr_data;
  }
}

}  // namespace
}  // namespace norvane::desktop::local_mcp
