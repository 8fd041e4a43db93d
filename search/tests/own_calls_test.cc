/*
 * Tests how this program's own tool traffic is recognised in chat records, and the excerpt window
 * shown for a hit. tool_name accepts tool names carrying the program's prefix in several separator
 * styles. calls walks a JSON record for tool calls to such a tool, adds their ids to a size-capped
 * set and reports whether it found one. result_ids lists, in record order, the call ids that a
 * record's tool results answer. excerpt returns at most 1,024 bytes of text near the first match
 * of a query term, with an ellipsis at each cut end.
 */
#include <gtest/gtest.h>

#include "common/json/reader.h"
#include "search/navigation/excerpt.h"
#include "search/navigation/own_calls.h"

namespace norvane::search::navigation {
namespace {

// Parses the test's JSON literals, which are all written to be valid.
common::json::Value json(std::string_view text) { return common::json::read(text).value(); }

// Accepted: mcp__norvane__, norvane__, and a dot as the separator, plus hyphens in place of
// underscores, even in an mcp-_ prefix. Rejected: a bare tool name, uppercase anywhere, a trailing
// suffix, another server, and a prefix with no tool name.
TEST(OwnCallsTest, RecognisesOwnToolNamesOnly) {
  for (const char* name : {"mcp__norvane__search_project_history", "norvane__list_chats", "mcp__norvane.search_messages",
                           "norvane.get_message_context", "mcp__norvane__search-project-history",
                           "mcp-_norvane__list-project-chats"}) {
    EXPECT_TRUE(tool_name(name)) << name;
  }
  for (const char* name : {"search_project_history", "MCP__NORVANE__search_project_history", "mcp__norvane__Search_messages",
                           "mcp__norvane__search_project_history2", "mcp__other__list_chats", "norvane__", ""}) {
    EXPECT_FALSE(tool_name(name)) << name;
  }
}

// A call is recognised by a full tool name, by a namespace (norvane or mcp__norvane) plus a name,
// or by a server plus a tool. The case with both call_id and id records only call_id. Mentioning a
// tool name without the prefix is not a call.
TEST(OwnCallsTest, FindsCallsThroughNamespacesAndNesting) {
  struct Case {
    std::string name;
    std::string record;
    bool own;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      {"claude tool use",
       R"({"type":"assistant","message":{"content":[{"type":"text","text":"x"},{"type":"tool_use","id":"toolu_1","name":"mcp__norvane__search_project_history"}]}})",
       true, {"toolu_1"}},
      {"codex namespace",
       R"({"type":"response_item","payload":{"type":"function_call","namespace":"norvane","name":"get_message_context","call_id":"call_9"}})",
       true, {"call_9"}},
      {"codex namespaced mcp",
       R"({"payload":{"type":"function_call","namespace":"mcp__norvane","name":"list_chats","call_id":"c","id":"i"}})",
       true, {"c"}},
      {"server and tool", R"({"item":{"server":"norvane","tool":"search_messages","id":"i2"}})", true, {"i2"}},
      {"other tool", R"({"payload":{"type":"function_call","name":"shell","call_id":"c"}})", false, {}},
      {"bare name", R"({"payload":{"name":"search_project_history","call_id":"c"}})", false, {}},
  };
  for (const Case& c : cases) {
    CallIds ids;
    EXPECT_EQ(calls(json(c.record), ids), c.own) << c.name;
    EXPECT_EQ(ids, CallIds(c.ids.begin(), c.ids.end())) << c.name;
  }
}

// With 4,095 ids already present, the first new id brings the set to 4,096 and the second is not
// added, yet calls still reports a match.
TEST(OwnCallsTest, TheIdSetStopsAt4096) {
  CallIds ids;
  for (int i = 0; i < 4'095; ++i) ids.insert("x" + std::to_string(i));
  auto record = json(R"({"content":[{"name":"norvane__list_chats","id":"a"},{"name":"norvane__list_chats","id":"b"}]})");
  EXPECT_TRUE(calls(record, ids));
  EXPECT_EQ(ids.size(), 4'096u);
  EXPECT_TRUE(ids.contains("a"));
}

// Ids come from function_call_output and custom_tool_call_output payloads (call_id) and from
// tool_result parts (tool_use_id), skipping other parts. A function_call yields none.
TEST(OwnCallsTest, ResultIdsInRecordOrder) {
  EXPECT_EQ(result_ids(json(R"({"payload":{"type":"function_call_output","call_id":"call_1","output":"x"}})")),
            std::vector<std::string>{"call_1"});
  EXPECT_EQ(result_ids(json(R"({"type":"user","message":{"role":"user","content":[
      {"type":"tool_result","tool_use_id":"t1","content":"a"},{"type":"text","text":"b"},
      {"type":"tool_result","tool_use_id":"t2","content":"c"}]}})")),
            (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(result_ids(json(R"({"payload":{"type":"custom_tool_call_output","call_id":"c3"}})")),
            std::vector<std::string>{"c3"});
  EXPECT_TRUE(result_ids(json(R"({"payload":{"type":"function_call","call_id":"c"}})")).empty());
}

// Text of up to 1,024 bytes is returned whole. Longer text gets a 1,024-byte window that starts at
// 0 when the earliest match is at or before byte 256, and at match minus 256 otherwise. A leading
// ellipsis marks a start after 0, and a trailing one marks text left over. Without a match the
// window starts at 0.
TEST(ExcerptTest, WindowsAroundTheFirstMatch) {
  const std::string ellipsis = "…";
  struct Case {
    std::string name;
    std::string text;
    std::string query;
    std::string excerpt;
    bool truncated;
  };
  const std::string filler(2'000, 'x');
  auto with_match_at = [&](std::size_t at) { return std::string(at, 'x') + "needle" + std::string(2'000, 'y'); };
  // "é" (two bytes) straddling byte 1,024 is left out whole.
  const std::string accented = std::string(1'023, 'a') + "é" + std::string(10, 'b');
  // Worked starts: a match at 257 starts at 1 and a match at 300 at 44. In "yyyy needle" the
  // earliest term found is needle at 600, so the window starts at 344. A match at 2,000 starts at
  // 1,744, and the window simply ends at the text's end with no trailing ellipsis. Matching folds
  // ASCII case.
  const std::vector<Case> cases = {
      {"short text whole", "short needle", "zzz", "short needle", false},
      {"exactly 1,024", std::string(1'024, 'a'), "b", std::string(1'024, 'a'), false},
      {"1,025 without a match", std::string(1'025, 'a'), "b", std::string(1'024, 'a') + ellipsis, true},
      {"split character at the end", accented, "zz", std::string(1'023, 'a') + ellipsis, true},
      {"match at 256", with_match_at(256), "needle", with_match_at(256).substr(0, 1'024) + ellipsis, true},
      {"match at 257", with_match_at(257), "needle", ellipsis + with_match_at(257).substr(1, 1'024) + ellipsis, true},
      {"ascii case folds", with_match_at(300), "NEEDLE", ellipsis + with_match_at(300).substr(44, 1'024) + ellipsis,
       true},
      {"earliest of the terms", with_match_at(600), "yyyy needle",
       ellipsis + with_match_at(600).substr(344, 1'024) + ellipsis, true},
      {"match near the end", filler + "needle", "needle", ellipsis + (filler + "needle").substr(1'744), true},
  };
  for (const Case& c : cases) {
    Excerpt got = excerpt(c.text, c.query);
    EXPECT_EQ(got.text, c.excerpt) << c.name;
    EXPECT_EQ(got.truncated, c.truncated) << c.name;
  }
  // Non-ASCII letters match only in the same case: "É" does not find "é".
  const std::string text = std::string(600, 'a') + "é" + std::string(600, 'b');
  // "É" finds nothing, so the window starts at 0: 600 a's, the 2-byte é and 422 b's make exactly
  // 1,024 bytes, followed by the ellipsis.
  EXPECT_EQ(excerpt(text, "É").text, std::string(1'024, 'a').substr(0, 600) + "é" + std::string(422, 'b') + ellipsis);
  // The lowercase query does match at byte 600, so the window starts at 344 and opens with an
  // ellipsis.
  EXPECT_EQ(excerpt(text, "é").text.substr(0, 3), ellipsis);
}

}  // namespace
}  // namespace norvane::search::navigation
