#include "common/parser/message_projection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/parser/basic_chat_parser.h"
#include "common/tests/fake_chat_formats.h"

namespace norvane::common::parser {
namespace {

using testing::FakeClaudeCodeFormat;
using testing::FakeCodexFormat;

struct Expected {
  std::string id;
  std::string role;
  std::string text;
};

template <typename Format>
std::vector<ParsedMessage> project(const std::vector<std::string>& lines, ParseMode mode = ParseMode::search) {
  BasicChatParser<Format> parser(mode);
  std::string input;
  for (const auto& line : lines) input += line + "\n";
  EXPECT_TRUE(parser.push(input).ok());
  auto records = parser.finish();
  EXPECT_TRUE(records.ok()) << records.error().message();
  auto messages = into_search_messages<Format>(*records);
  EXPECT_TRUE(messages.ok()) << messages.error().message();
  return messages.ok() ? *messages : std::vector<ParsedMessage>{};
}

void expect_messages(const std::vector<ParsedMessage>& got, const std::vector<Expected>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].id, expected[i].id) << i;
    EXPECT_EQ(got[i].role, expected[i].role) << i;
    EXPECT_EQ(got[i].text, expected[i].text) << i;
  }
}

TEST(MessageProjection, ClaudeCodeChat) {
  const std::vector<std::string> lines = {
      R"({"type":"custom-title","customTitle":"t"})",
      R"({"type":"user","uuid":"u1","ms":7,"message":{"role":"user","content":"fix the build"}})",
      R"({"type":"assistant","ms":8,"message":{"id":"m1","content":[{"type":"thinking","thinking":"hmm","signature":"s"},{"type":"text","text":"ok"},{"type":"tool_use","id":"t1","name":"Bash","input":{"z":1.5e20,"a":[true,null],"m":{}}}]}})",
      R"({"type":"user","uuid":"u2","message":{"content":[{"type":"tool_result","tool_use_id":"t1","is_error":true,"content":"exit 1"}]},"toolUseResult":{"stdout":"out","stderr":"","interrupted":false,"isImage":false,"noOutputExpected":false}})",
      R"({"type":"user","uuid":"u3","message":{"content":[{"type":"tool_result","tool_use_id":"t2","content":[{"type":"text","text":"a"},{"type":"tool_reference","tool_name":"Grep"},{"type":"tool_reference"},{"type":"image"}]},{"type":"image"}]},"toolUseResult":{"type":"text","file":{"filePath":"/p","content":"body"}}})",
      R"({"type":"user","uuid":"u4","message":{"content":[]},"toolUseResult":{"stdout":"x","stderr":"y","isImage":true}})",
      R"({"type":"user","uuid":"u5","message":{"content":[{"type":"text","text":""},{"type":"text","text":"b"}]},"toolUseResult":[1,{"b":2,"a":1}]})",
      R"({"type":"assistant","message":{"id":"m2","content":[{"type":"tool_use","id":"t3","name":"Read","input":{}}]}})",
  };
  const auto got = project<FakeClaudeCodeFormat>(lines);
  expect_messages(got, {
      {"u1", "user", "fix the build"},
      {"m1", "assistant", "hmm\n\nok\n\ntool: Bash\nid: t1\narguments: {\"a\":[true,null],\"m\":{},\"z\":1.5e+20}"},
      {"u2", "tool", "tool result: t1\n\nerror\n\nexit 1\n\ntoolUseResult: out"},
      {"u3", "tool", "tool result: t2\n\na\n\nGrep\n\ntoolUseResult: /p\n\nbody"},
      {"u4", "user", ""},
      {"u5", "user", "\n\nb\n\ntoolUseResult: [1,{\"a\":1,\"b\":2}]"},
      {"m2", "assistant", "tool: Read\nid: t3\narguments: {}"},
  });
  // Ranges are those of the record lines; the custom title yields nothing.
  const std::uint64_t start = lines[0].size() + 1;
  EXPECT_EQ(got[0].byte_start, start);
  EXPECT_EQ(got[0].byte_end, start + lines[1].size());
  EXPECT_EQ(got[0].content_hash, line_digest(lines[1]));
  EXPECT_EQ(got[0].timestamp_ms, 7);
}

TEST(MessageProjection, ImageBlockMakesReaderModeRecordAUserMessage) {
  const std::vector<std::string> lines = {
      R"({"type":"user","uuid":"u","message":{"content":[{"type":"tool_result","tool_use_id":"t","content":"r"},{"type":"image"}]}})"};
  EXPECT_EQ(project<FakeClaudeCodeFormat>(lines, ParseMode::search)[0].role, "tool");
  EXPECT_EQ(project<FakeClaudeCodeFormat>(lines, ParseMode::reader)[0].role, "user");
}

TEST(MessageProjection, CodexChat) {
  const std::vector<std::string> lines = {
      R"({"type":"session_meta","payload":{"id":"s","git":{"repository_url":"u"}}})",
      R"({"type":"response_item","ms":5,"payload":{"type":"message","role":"developer","content":[{"type":"input_text","text":"a"},{"type":"input_image"},{"type":"output_text","text":"b"}]}})",
      R"({"type":"response_item","payload":{"type":"agent_message","id":"am","content":[{"type":"output_text","text":"done"}]}})",
      R"({"type":"response_item","payload":{"type":"function_call","id":"fc","name":"shell","arguments":"{\"cmd\": [\"ls\"]}"}})",
      R"({"type":"response_item","payload":{"type":"custom_tool_call","id":"ct","name":"apply_patch","input":"*** Begin"}})",
      R"({"type":"response_item","payload":{"type":"function_call_output","id":"fo","output":[]}})",
      R"({"type":"response_item","payload":{"type":"custom_tool_call_output","id":"co","name":"apply_patch","output":[{"type":"input_text","text":"ok"},{"type":"input_image"}]}})",
      R"({"type":"response_item","payload":{"type":"function_call_output","id":"fo2","output":"plain"}})",
      R"({"type":"response_item","payload":{"type":"tool_search_call","id":"ts","arguments":{"q":"x","a":2},"execution":"client"}})",
      R"({"type":"response_item","payload":{"type":"tool_search_output","id":"to","execution":"client","tools":[{"n":1}]}})",
      R"({"type":"response_item","payload":{"type":"reasoning","id":"r"}})",
      R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"CommandExecution","id":"ce","command":"ls"}}})",
      R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"AgentMessage","id":"x"}}})",
      R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"UserMessage","id":"y"}}})",
  };
  const auto got = project<FakeCodexFormat>(lines, ParseMode::reader);
  const std::string digest_digits = line_digest(lines[1]).substr(7);
  expect_messages(got, {
      {digest_digits, "developer", "a\n\nb"},
      {"am", "assistant", "done"},
      {"fc", "assistant", "tool: shell\narguments: {\"cmd\": [\"ls\"]}"},
      {"ct", "assistant", "tool: apply_patch\narguments: *** Begin"},
      {"fo", "tool", ""},
      {"co", "tool", "tool: apply_patch\n\nok"},
      {"fo2", "tool", "plain"},
      {"ts", "assistant", "arguments: {\"a\":2,\"q\":\"x\"}\nexecution: \"client\""},
      {"to", "assistant", "execution: client\ntools: [{\"n\":1}]"},
      {"ce", "tool", "{\"command\":\"ls\",\"id\":\"ce\",\"type\":\"CommandExecution\"}"},
  });
  EXPECT_EQ(got[0].timestamp_ms, 5);
  // The same line read again gives the same id.
  EXPECT_EQ(project<FakeCodexFormat>({lines[1]}, ParseMode::reader)[0].id, digest_digits);
}

TEST(MessageProjection, WriterFailureFailsTheProjection) {
  BasicChatParser<FakeCodexFormat> parser(ParseMode::search);
  ASSERT_TRUE(parser.push(R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"FileChange","id":"f","unwritable":1}}})").ok());
  auto records = parser.finish();
  ASSERT_TRUE(records.ok());
  auto messages = into_search_messages<FakeCodexFormat>(*records);
  ASSERT_FALSE(messages.ok());
  EXPECT_EQ(messages.error().message(), "cannot write thread item");
}

}  // namespace
}  // namespace norvane::common::parser
