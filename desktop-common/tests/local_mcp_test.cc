#include "desktop-common/local_mcp/local_mcp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "async/tests/loop.h"
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/tests/test_data.h"
#include "desktop-common/tests/temporary_directory.h"

namespace norvane::desktop::local_mcp {
namespace {

namespace json = common::json;
using common_api::SourceKind;

std::string pretty_free(const json::Value& value) { return json::to_string(value); }

class LocalMcpTest : public ::testing::Test {
 protected:
  testing::TemporaryDirectory home;
  ApplicationStore store = ApplicationStore::create();
  LocalMcp mcp = LocalMcp::create(store, home.path() / "state.json", home.path(), SavedStateReader{}).value();
  async::testing::Loop loop;

  Result<json::Value, mcp::RpcError> call(std::string_view name, std::string_view arguments) {
    auto object = json::read(arguments).value().as_object();
    return *loop.run(mcp.call_tool(std::string(name), std::move(object)));
  }

  void add_chat(SourceKind source, std::string id, std::string project, std::string title = "t",
                std::optional<SubagentInfo> subagent = std::nullopt) {
    ChatEntry entry;
    entry.chat_ref = {source, common_api::ChatId::from_str(id).value()};
    entry.source = agent_source(source);
    entry.id = std::string(common_api::to_string(source)) + "/" + id;
    entry.title = std::move(title);
    entry.subagent = std::move(subagent);
    entry.local = true;
    if (!project.empty()) entry.project_id = std::move(project);
    store.commit([&](StoreData& data) { ApplicationStore::insert_catalog_entry(data, entry.id, entry); });
  }
};

TEST_F(LocalMcpTest, ServerInfoAndToolListMatchTheGoldenFile) {
  json::Object listed;
  listed.push_back("serverInfo", json::Value(mcp.server_info()));
  listed.push_back("tools", json::Value(mcp.tool_declarations()));
  std::string text = json::to_string(json::Value(std::move(listed))) + "\n";
  if (std::getenv("NORVANE_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(norvane::testing::test_data_path("mcp_tools_golden.json"), std::ios::binary) << text;
  }
  EXPECT_EQ(text, norvane::testing::read_test_data("mcp_tools_golden.json"));
  EXPECT_EQ(kInstructions.size(), 541u);
}

TEST_F(LocalMcpTest, ToolsAreListedByNameWithOnlyRestoreWriting) {
  std::vector<std::pair<std::string, bool>> seen;
  for (const auto& tool : mcp.tool_declarations()) {
    seen.emplace_back(tool.find("name")->as_string(), tool.find("annotations")->find("readOnlyHint")->as_bool());
    EXPECT_EQ(tool.find("title"), nullptr);
    EXPECT_TRUE(tool.find("outputSchema")->is_object());
  }
  std::vector<std::pair<std::string, bool>> expected = {
      {"get_message_context", true}, {"list_project_chats", true}, {"restore_chat", false}, {"search_project_history", true}};
  EXPECT_EQ(seen, expected);
}

TEST_F(LocalMcpTest, RefusedArgumentsAreInvalidParams) {
  struct Case {
    const char* tool;
    const char* arguments;
    const char* message;
  };
  const Case cases[] = {
      {"list_project_chats", R"({"project_path":"/p","limit":300})", "invalid value: integer `300`, expected u8"},
      {"list_project_chats", R"({"project_path":"/p","page":1})",
       "unknown field `page`, expected one of `project_path`, `title_query`, `limit`, `offset`"},
      {"list_project_chats", R"({"zz":1,"aa":1,"project_path":"/p"})",
       "unknown field `aa`, expected one of `project_path`, `title_query`, `limit`, `offset`"},
      {"list_project_chats", R"({})", "missing field `project_path`"},
      {"list_project_chats", R"({"project_path":null})", "invalid type: null, expected a string"},
      {"restore_chat", R"({"source":"claude_code","chat_id":"c"})", "unknown variant `claude_code`, expected `claude-code` or `codex`"},
      {"restore_chat", R"({"source":"codex","chat_id":"a/b"})", "chat_id is not a valid object-key component"},
      {"restore_chat", R"({})", "missing field `source`"},
      {"search_project_history", R"({"query":"q","include_norvane":null})", "invalid type: null, expected a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    auto result = call(c.tool, c.arguments);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, mcp::kInvalidParams);
    EXPECT_EQ(result.error().message, std::string("failed to deserialize parameters: ") + c.message);
  }
  auto unknown = call("drop_tables", "{}");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message, "tool not found");
}

TEST_F(LocalMcpTest, ToolErrorsAreResultsAndSignInFailuresReadAlike) {
  EXPECT_EQ(tool_error(DesktopError::not_logged_in()), kNotSignedIn);
  EXPECT_EQ(tool_error(DesktopError::authentication_rejected()), kNotSignedIn);
  EXPECT_EQ(tool_error(DesktopError::invalid_project("project path must be absolute")),
            "invalid project identity: project path must be absolute");
  auto result = call("list_project_chats", R"({"project_path":"relative/dir"})");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(json::to_string(result.value()),
            R"({"content":[{"type":"text","text":"invalid project identity: project path must be absolute"}],"isError":true})");
}

TEST_F(LocalMcpTest, ProjectChatFromEntryNullsWhatIsMissing) {
  ChatEntry entry;
  entry.chat_ref = {SourceKind::claude_code, common_api::ChatId::from_str("a b").value()};
  entry.title = "T";
  entry.subagent = SubagentInfo{"no-slash", "root/task", "nick"};
  entry.uploaded = true;
  EXPECT_EQ(pretty_free(codec::write(project_chat_from_entry(entry))),
            R"({"path":"/claude-code/a%20b","source":"claude-code","chat_id":"a b","title":"T","parent_chat_id":null,)"
            R"("agent_path":"root/task","agent_nickname":"nick","present_on_this_mac":false,"has_uploaded_revision":true})");
  entry.subagent = SubagentInfo{"codex/parent", std::nullopt, std::nullopt};
  EXPECT_EQ(project_chat_from_entry(entry).parent_chat_id->str(), "parent");
  entry.subagent.reset();
  auto plain = codec::write(project_chat_from_entry(entry));
  EXPECT_TRUE(plain.find("agent_path")->is_null());
}

}  // namespace
}  // namespace norvane::desktop::local_mcp
