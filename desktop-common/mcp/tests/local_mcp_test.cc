/*
 * Exercises the local MCP tool service through call_tool and its free helpers. Each test gets a
 * fresh temporary home, an empty ApplicationStore and a LocalMcp built over both. It seeds catalog
 * entries with add_chat, calls a tool by name with JSON argument text on a test loop, and checks
 * the JSON that comes back. The store is shared with the LocalMcp, so entries committed before a
 * call are what the tool reads. Arguments that fail to decode come back as RPC errors with
 * kInvalidParams. Arguments that decode but are refused come back as ok results flagged isError.
 * ListProjectChatsTest adds a git repository with a linked worktree, so the project can be named
 * from either directory.
 */
#include "desktop-common/mcp/local_mcp/local_mcp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "async/tests/loop.h"
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/tests/temporary_directory.h"
#include "common/tests/test_data.h"
#include "desktop-common/discovery/git_identity.h"
#include "desktop-common/discovery/tests/git_scratch.h"

namespace norvane::desktop::local_mcp {
namespace {

namespace json = common::json;
using common_api::SourceKind;

// Serializes a value so it can be compared with literal JSON text; the expected strings show the
// output carries no whitespace.
std::string pretty_free(const json::Value& value) { return json::to_string(value); }

class LocalMcpTest : public ::testing::Test {
 protected:
  norvane::testing::TemporaryDirectory home;
  ApplicationStore store = ApplicationStore::create();
  // LocalMcp takes the store and paths under home, which works only because those members are
  // declared, and so constructed, above it.
  LocalMcp mcp = LocalMcp::create(store, home.path() / "state.json", home.path(), SavedStateReader{}).value();
  async::testing::Loop loop;

  // The argument text must be a valid JSON object, since neither the parse nor as_object is
  // checked; the tool coroutine is run to completion on the loop before its result is returned.
  Result<json::Value, mcp::RpcError> call(std::string_view name, std::string_view arguments) {
    auto object = json::read(arguments).value().as_object();
    return *loop.run(mcp.call_tool(std::string(name), std::move(object)));
  }

  // The catalog id is the source's string form, a slash, then id. An empty project leaves
  // project_id unset, which is how a chat without a project is seeded.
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
    // The entry is committed into the shared store, so the next call sees it.
    store.commit([&](StoreData& data) { ApplicationStore::insert_catalog_entry(data, entry.id, entry); });
  }
};

// With NORVANE_UPDATE_GOLDEN set, the golden file is rewritten from the current output before the
// comparison, so that run passes against the new text.
TEST_F(LocalMcpTest, ServerInfoAndToolListMatchTheGoldenFile) {
  json::Object listed;
  listed.push_back("serverInfo", json::Value(mcp.server_info()));
  listed.push_back("tools", json::Value(mcp.tool_declarations()));
  std::string text = json::to_string(json::Value(std::move(listed))) + "\n";
  if (std::getenv("NORVANE_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(norvane::testing::test_data_path("mcp_tools_golden.json"), std::ios::binary) << text;
  }
  EXPECT_EQ(text, norvane::testing::read_test_data("mcp_tools_golden.json"));
  // Pins the length of the instruction text, so any edit to it fails here and has to be accepted
  // on purpose.
  EXPECT_EQ(kInstructions.size(), 541u);
  // The texts agents read name this computer; only the wire key keeps its old name.
  EXPECT_EQ(text.find(" Mac"), std::string::npos);
}

// Expects declarations in name order, none with a title and each with an output schema;
// restore_chat is the only one whose readOnlyHint is false.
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
  // Messages must match exactly after the fixed prefix. A limit of 300 fails decoding because it
  // is outside the u8 range, whereas 0 and 21 decode and are refused later as tool errors. With
  // both zz and aa unknown, aa is the one reported.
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
  // An unknown tool name is an RPC error, not a tool result.
  auto unknown = call("drop_tables", "{}");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message, "tool not found");
}

// Both sign-in failures map to the same kNotSignedIn text. A project-identity refusal becomes an
// ok result whose one text content holds the message, with isError set to true.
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

// The path percent-encodes the space ("a b" gives "/claude-code/a%20b") while chat_id keeps the
// raw text. A subagent parent reference without a slash gives a null parent_chat_id,
// "codex/parent" gives "parent", and no subagent nulls the agent fields.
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

// Two worktrees of one repository with a remote; the catalog holds 45 of its chats of both
// agents, one chat of another project and one without a project.
class ListProjectChatsTest : public LocalMcpTest {
 protected:
  // Chats c00 to c44 alternate, with even numbers on codex and odd numbers on claude-code, giving
  // 23 codex and 22 claude-code chats in the project. The "other" and "loose" entries must never
  // appear in its listings.
  void SetUp() override {
    main = git.repository("main");
    git.git(main, {"remote", "add", "origin", "git@github.com:Acme/App.git"});
    linked = git.root() / "linked";
    git.git(main, {"worktree", "add", "-q", linked.string()});
    // The id is derived from the main worktree, and the tests expect the linked worktree to
    // resolve to the same id.
    project = project_id(main).value();
    for (int i = 0; i < 45; ++i) {
      // Holds "c", two digits and the terminator.
      char id[8];
      std::snprintf(id, sizeof id, "c%02d", i);
      add_chat(i % 2 == 0 ? SourceKind::codex : SourceKind::claude_code, id, project);
    }
    add_chat(SourceKind::codex, "other", "repository-v2:elsewhere");
    add_chat(SourceKind::codex, "loose", "");
  }

  // On an RPC error the failure is recorded and a default value is returned, so the test carries
  // on instead of touching a missing result.
  json::Value list(const std::string& arguments) {
    auto result = call("list_project_chats", arguments);
    EXPECT_TRUE(result.ok());
    return result.ok() ? result.value() : json::Value();
  }

  testing::GitScratch git;
  std::filesystem::path main;
  std::filesystem::path linked;
  std::string project;
};

TEST_F(ListProjectChatsTest, PagesThroughBothWorktreesInSourceAndIdOrder) {
  struct Page {
    int offset;
    std::size_t count;
    json::Value next;
  };
  // Pages default to 20 chats. Offsets 0 and 20 return 20 each with next_offset 20 and 40, offset
  // 40 returns the last 5 of 45 with a null next_offset, and an offset past the end returns none.
  const Page pages[] = {{0, 20, json::Value(20)}, {20, 20, json::Value(40)}, {40, 5, json::Value()}, {1000, 0, json::Value()}};
  std::vector<std::string> seen;
  for (const auto& page : pages) {
    SCOPED_TRACE(page.offset);
    // Either worktree names the same project.
    const auto& dir = page.offset == 20 ? linked : main;
    json::Value result = list(R"({"project_path":")" + dir.string() + R"(","offset":)" + std::to_string(page.offset) + "}");
    const json::Value& structured = *result.find("structuredContent");
    EXPECT_EQ(result.find("content")->as_array()[0].find("text")->as_string(), json::to_string(structured));
    EXPECT_EQ(structured.find("project_id")->as_string(), project);
    EXPECT_EQ(structured.find("total_matches")->as_unsigned(), 45u);
    EXPECT_EQ(*structured.find("next_offset"), page.next);
    const auto& chats = structured.find("chats")->as_array();
    EXPECT_EQ(chats.size(), page.count);
    for (const auto& chat : chats) seen.push_back(chat.find("path")->as_string());
  }
  ASSERT_EQ(seen.size(), 45u);
  // Every claude-code path sorts before every codex path, so the 22 claude-code chats c01 to c43
  // fill seen[0] to seen[21] and codex starts at seen[22].
  EXPECT_EQ(seen.front(), "/claude-code/c01");
  EXPECT_EQ(seen[21], "/claude-code/c43");
  EXPECT_EQ(seen[22], "/codex/c00");
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

// The query is trimmed, split on whitespace and matched regardless of case, and every word must
// occur in the title or the agent path. t1 has both words in its title, t2 has "fix" in its title
// and "Login" in its agent path, and t3 lacks "login". The seeded chats titled "t" match neither
// word.
TEST_F(ListProjectChatsTest, TitleQueryMatchesEveryWordInTitleOrAgentPath) {
  add_chat(SourceKind::codex, "t1", project, "Login fix for iOS");
  add_chat(SourceKind::codex, "t2", project, "fix the tests", SubagentInfo{"codex/t1", "root/Login-task", "scout"});
  add_chat(SourceKind::codex, "t3", project, "only fix here");
  json::Value result = list(R"({"project_path":")" + main.string() + R"(","title_query":"  Fix  LOGIN "})");
  const json::Value& structured = *result.find("structuredContent");
  std::vector<std::string> ids;
  for (const auto& chat : structured.find("chats")->as_array()) ids.push_back(chat.find("chat_id")->as_string());
  EXPECT_EQ(ids, (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(structured.find("total_matches")->as_unsigned(), 2u);
  // t2's subagent parent "codex/t1" is reported as parent_chat_id "t1".
  EXPECT_EQ(structured.find("chats")->as_array()[1].find("parent_chat_id")->as_string(), "t1");
}

TEST_F(ListProjectChatsTest, RefusalsComeInOrderAsToolErrors) {
  struct Case {
    std::string arguments;
    std::string text;
  };
  std::string file = (main / ".git" / "HEAD").string();
  // The cases show the order of checks: limit is refused even when title_query is blank and the
  // path is relative, then a blank title_query is refused, then the relative path. The last case
  // names the linked worktree's .git, which git makes a file, not a directory.
  const Case cases[] = {
      {R"({"project_path":"rel","title_query":" ","limit":0})", "limit must be between 1 and 20"},
      {R"({"project_path":"rel","title_query":" ","limit":21})", "limit must be between 1 and 20"},
      {R"({"project_path":"rel","title_query":"  "})", "title_query must not be empty"},
      {R"({"project_path":"rel"})", "invalid project identity: project path must be absolute"},
      {R"({"project_path":")" + (linked / ".git").string() + R"("})",
       "invalid project identity: project path must be an existing directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    json::Value result = list(c.arguments);
    EXPECT_TRUE(result.find("isError")->as_bool());
    EXPECT_EQ(result.find("content")->as_array()[0].find("text")->as_string(), c.text);
  }
  // A null limit is no limit: the default 20 applies.
  json::Value result = list(R"({"project_path":")" + main.string() + R"(","limit":null,"title_query":null})");
  // A null title_query likewise applies no filter, so a full default page comes back.
  EXPECT_EQ(result.find("structuredContent")->find("chats")->as_array().size(), 20u);
}

}  // namespace
}  // namespace norvane::desktop::local_mcp
