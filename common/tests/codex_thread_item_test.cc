/*
 * Checks how Codex thread items are read, first against a table of JSON lines with expected
 * outcomes and then against the canonical text that reading and rewriting produces. The first test
 * builds its inputs with small string helpers. Each helper starts from a kind's required keys and
 * appends optional extras, and the test compares the string item_outcome returns with "ok", "round
 * trip" or the exact reading error. The second test reads each line with json::read, decodes it
 * with codec::read into a ThreadItem, and compares json_text of the result with the expected text
 * byte for byte.
 */
#include <gtest/gtest.h>

#include "common/codec/codec.h"
#include "common/codex/thread_item.h"
#include "common/json/reader.h"
#include "common/tests/codex_lines.h"

namespace norvane::common::codex {
namespace {

using testing::item_outcome;

// One row of the outcome table: an input line and the string item_outcome must return for it.
struct Case {
  std::string item;
  std::string expected;  // "ok", "round trip" or the reading error
};

// An item of `kind` with its required keys and `more`.
std::string with(std::string_view head, std::string_view more) {
  // The head is passed without its closing brace so that extra keys can follow a comma. For
  // example, a head ending in "id":"e" with more set to "failure":null yields
  // ..."id":"e","failure":null}, and an empty more just closes the head.
  std::string out(head);
  if (!more.empty()) out += "," + std::string(more);
  return out + "}";
}
// Holds every CommandExecution key except exit_code and duration, so command() on its own is the
// input for the missing exit_code row, and each other caller supplies those two keys.
std::string command(std::string_view more = "") {
  return with(R"({"type":"CommandExecution","id":"c","command":["ls"],"cwd":"/w","parsed_cmd":[],)"
              R"("source":"agent","status":"completed")",
              more);
}
// Supplies exit_code 0 and a five-second duration, then adds the caller's extra keys after a comma
// only when there are any.
std::string command_with(std::string_view more) {
  return command(R"("exit_code":0,"duration":{"secs":5,"nanos":0})" + (more.empty() ? "" : "," + std::string(more)));
}
// Puts the argument in as the raw value of duration, so it can be a map, an array, a string or a
// map with wrong keys.
std::string duration(std::string_view d) { return command(R"("exit_code":0,"duration":)" + std::string(d)); }
// The head already carries "parsed_cmd":[], so the result holds that key twice. The JsonText row
// built with this helper expects the later list, the one holding the given parts, to be the one
// read.
std::string parsed(std::string_view part) {
  return command(R"("exit_code":0,"duration":{"secs":0,"nanos":0},"parsed_cmd":[)" + std::string(part) + "]");
}
// Wraps one file change as the value of the single path a.txt inside changes, with the other
// FileChange keys fixed.
std::string change(std::string_view file_change) {
  return R"({"type":"FileChange","id":"f","status":"ok","changes":{"a.txt":)" + std::string(file_change) + "}}";
}
// Gives an empty content list, so only the extra keys vary between rows.
std::string agent(std::string_view more) { return with(R"({"type":"AgentMessage","id":"a","content":[])", more); }
// Unlike agent, closes the item right after content, so the given parts are the whole item body
// beyond type and id. user_text does the same for UserMessage.
std::string agent_text(std::string_view part) {
  return R"({"type":"AgentMessage","id":"a","content":[)" + std::string(part) + "]}";
}
std::string user_text(std::string_view part) {
  return R"({"type":"UserMessage","id":"u","content":[)" + std::string(part) + "]}";
}
// Leaves out duration, which the table shows to be required, so mcp() alone produces the missing
// duration row.
std::string mcp(std::string_view more = "") {
  return with(R"({"type":"McpToolCall","id":"m","server":"s","tool":"t","arguments":null,"status":"done")", more);
}
std::string extension(std::string_view more = "") { return with(R"({"type":"Extension","kind":"k","id":"e")", more); }
// arguments mixes the integer 1 and the float 1.0, and the JsonText row expects both written back
// as read.
std::string dynamic(std::string_view more) {
  return with(R"({"type":"DynamicToolCall","id":"d","tool":"t","arguments":[1,1.0],"status":"done","success":true)",
              more);
}

// Fifteen names, which matches the bound in the integer-tag error "0 <= i < 15". The row with tag
// 14 carries the id and path keys of ImageView, the last name.
const std::string kKinds =
    "one of `CommandExecution`, `Reasoning`, `AgentMessage`, `UserMessage`, `FileChange`, `DynamicToolCall`, "
    "`McpToolCall`, `Extension`, `ContextCompaction`, `FunctionCallOutput`, `Plan`, `SubAgentActivity`, "
    "`WebSearch`, `CollabAgentToolCall`, `ImageView`";

// Worked bounds in the rows: 9223372036854775808 is 2^63, one past the largest i64. 4294967296 is
// 2^32, one past the largest u32. secs at 18446744073709551615, the largest u64, is accepted, and
// so is nanos at exactly 1000000000, which is kept rather than carried into secs.
TEST(CodexThreadItem, Lines) {
  // Rows expecting "round trip" instead of "ok" include explicit nulls such as "stdout":null, the
  // unknown key extra, the snake_case read_only_hint, an integer tag and the array forms. Error
  // texts are compared whole, so any change to a reader message must be matched here.
  const Case cases[] = {
      // The frame: tags, integer tags, array forms.
      {R"({"type":"ContextCompaction","id":"x"})", "ok"},
      {R"({"type":"ContextCompaction","id":"x","extra":1})", "round trip"},
      {R"({"type":"contextCompaction","id":"x"})", "unknown variant `contextCompaction`, expected " + kKinds},
      {R"({"type":14,"id":"x","path":"p"})", "round trip"},
      {R"({"type":15,"id":"x"})", "invalid value: integer `15`, expected variant index 0 <= i < 15"},
      {R"({"type":-1,"id":"x"})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"id":"x"})", "missing field `type`"},
      {R"("Plan")", "invalid type: string \"Plan\", expected internally tagged enum ThreadItem"},
      {R"(["Plan","p","t"])", "round trip"},
      {R"(["Plan","p"])", "invalid length 1, expected struct variant ThreadItem::Plan with 2 elements"},
      {R"(["Plan","p","t","x"])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["Extension","k","e"])", "round trip"},
      {R"(["Extension","k"])", "invalid length 1, expected struct variant ThreadItem::Extension with 12 elements"},
      {R"(["DynamicToolCall","d","t",null,null,"s",null,true])",
       "invalid length 7, expected struct variant ThreadItem::DynamicToolCall with 8 elements"},
      // Command executions: required, omitted-when-none and integer fields.
      {command_with(""), "ok"},
      {command_with(R"("process_id":"9","stdout":"o","stderr":"e","aggregated_output":"a","formatted_output":"f")"),
       "ok"},
      {command_with(R"("stdout":null)"), "round trip"},
      {command(), "missing field `exit_code`"},
      {command(R"("exit_code":-1,"duration":{"secs":0,"nanos":0})"), "ok"},
      {command(R"("exit_code":1.0,"duration":{"secs":0,"nanos":0})"),
       "invalid type: floating point `1.0`, expected i64"},
      {command(R"("exit_code":9223372036854775808,"duration":{"secs":0,"nanos":0})"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"type":"Plan","id":null,"text":"t"})", "invalid type: null, expected a string"},
      {R"({"type":"Reasoning","id":"r","summary_text":[],"raw_content":[]})", "ok"},
      {R"({"type":"WebSearch","id":"w","query":"q","action":null})", "ok"},
      {R"({"type":"WebSearch","id":"w","query":"q","action":{},"results":[]})", "ok"},
      {R"({"type":"WebSearch","id":"w","query":"q"})", "missing field `action`"},
      {R"({"type":"WebSearch","id":"w","query":"q","action":{},"results":null})", "round trip"},
      {agent(R"("memory_citation":{},"questions":[1],"phase":"p","delivery":"d")"), "ok"},
      {agent(R"("memory_citation":null)"), "round trip"},
      {R"({"type":"UserMessage","id":"u","client_id":"c","content":[]})", "ok"},
      {R"({"type":"ImageView","id":"i","path":"p"})", "ok"},
      // Tool-call and agent kinds.
      {mcp(R"("duration":{"secs":1,"nanos":2})"), "ok"},
      {mcp(R"("duration":{"secs":1,"nanos":2},"connectorId":"c","linkId":"l","appName":"a","actionName":"n",)"
           R"("readOnlyHint":false,"result":{"ok":true},"error":"e","pluginId":"p")"),
       "ok"},
      {mcp(), "missing field `duration`"},
      {mcp(R"("duration":{"secs":1,"nanos":2},"result":null)"), "round trip"},
      {mcp(R"("duration":{"secs":1,"nanos":2},"read_only_hint":true)"), "round trip"},
      {extension(R"("failure":null)"), "ok"},
      {extension(R"("failure":{"why":[]},"durationMs":1500,"results":[],"transparentBackground":true)"), "ok"},
      {extension(R"("status":null)"), "round trip"},
      {extension(R"("durationMs":1500.0)"), "invalid type: floating point `1500.0`, expected u64"},
      {extension(R"("durationMs":-1)"), "invalid value: integer `-1`, expected u64"},
      {dynamic(R"("content_items":null,"duration":null)"), "ok"},
      {dynamic(R"("content_items":[],"duration":{"secs":1,"nanos":0},"namespace":"n")"), "ok"},
      {dynamic(R"("duration":null)"), "round trip"},
      {R"({"type":"DynamicToolCall","id":"d","tool":"t","arguments":{},"status":"s","success":null})",
       "invalid type: null, expected a boolean"},
      {R"({"type":"FunctionCallOutput","name":"f","namespace":"n","output":"o"})", "ok"},
      {R"({"type":"FunctionCallOutput","id":null,"name":"f","namespace":"n","output":"o"})", "round trip"},
      {R"({"type":"FunctionCallOutput","name":"f","output":"o"})", "missing field `namespace`"},
      {R"({"type":"CollabAgentToolCall","id":"c","tool":"t","status":"s","sender_thread_id":"a",)"
       R"("receiver_thread_ids":[],"receiver_agents":["b"],"agents_states":null})",
       "ok"},
      {R"({"type":"CollabAgentToolCall","id":"c","tool":"t","status":"s","sender_thread_id":"a",)"
       R"("receiver_thread_ids":[],"receiver_agents":[{}],"agents_states":null})",
       "invalid type: map, expected a string"},
      {R"({"type":"SubAgentActivity","id":"s","kind":"","agent_thread_id":"t","agent_path":"p"})", "ok"},
      // Parsed commands.
      {parsed(R"({"type":"read","cmd":"cat a","name":"a","path":"/a"})"), "ok"},
      {parsed(R"({"type":"search","cmd":"rg x","path":null,"query":null})"), "ok"},
      {parsed(R"({"type":"search","cmd":"rg x"})"), "round trip"},
      {parsed(R"({"type":"read","cmd":"cat a","name":"a","path":null})"), "invalid type: null, expected a string"},
      {parsed(R"({"type":"read","path":"/a"})"), "missing field `cmd`"},
      {parsed(R"({"type":"unknown","cmd":"x","path":"p"})"), "round trip"},
      {parsed(R"({"type":"List_files","cmd":"ls"})"),
       "unknown variant `List_files`, expected one of `read`, `search`, `list_files`, `unknown`"},
      {parsed(R"({"type":4,"cmd":"ls"})"), "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {parsed(R"(["list_files","ls",null])"), "round trip"},
      {parsed(R"(["list_files","ls"])"),
       "invalid length 1, expected struct variant ParsedCommand::ListFiles with 2 elements"},
      // File changes.
      {change(R"({"type":"update","unified_diff":"@@","move_path":null})"), "ok"},
      {change(R"({"type":"update","unified_diff":"@@"})"), "round trip"},
      {change(R"({"type":"delete","content":"x"})"), "ok"},
      {change(R"({"type":3,"content":"x"})"), "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {change(R"({"type":"add"})"), "missing field `content`"},
      {R"({"type":"FileChange","id":"f","status":"ok","changes":{}})", "ok"},
      {R"({"type":"FileChange","id":"f","status":"ok","changes":null})", "invalid type: null, expected a map"},
      // Thread texts: the two types tag in different styles.
      {agent_text(R"({"type":"Text","text":"t"},{"type":"inputText","text":"u"})"), "ok"},
      {agent_text(R"({"type":"text","text":"t"})"), "unknown variant `text`, expected `Text` or `inputText`"},
      {agent_text(R"({"type":2,"text":"t"})"), "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {user_text(R"({"type":"text","text":"t","text_elements":[1,1.0,"s",[{}]]})"), "ok"},
      {user_text(R"({"type":"text","text":"t"})"), "missing field `text_elements`"},
      {user_text(R"({"type":"local_image","path":null})"), "invalid type: null, expected a string"},
      {user_text(R"({"type":"image","image_url":"u","detail":"high"})"), "round trip"},
      {user_text(R"({"type":"Text","text":"t"})"),
       "unknown variant `Text`, expected one of `text`, `local_image`, `image`"},
      // Durations: exact integer ranges, closed, kept as read.
      {duration(R"({"secs":18446744073709551615,"nanos":1000000000})"), "ok"},
      {duration(R"({"secs":5,"nanos":4294967296})"), "invalid value: integer `4294967296`, expected u32"},
      {duration(R"({"secs":-1,"nanos":0})"), "invalid value: integer `-1`, expected u64"},
      {duration(R"({"secs":3.0,"nanos":0})"), "invalid type: floating point `3.0`, expected u64"},
      {duration(R"({"secs":5})"), "missing field `nanos`"},
      {duration(R"({})"), "missing field `secs`"},
      {duration(R"({"secs":5,"nanos":0,"seconds":5})"), "unknown field `seconds`, expected `secs` or `nanos`"},
      {duration(R"([5,0])"), "round trip"},
      {duration(R"([5])"), "invalid length 1, expected struct Duration with 2 elements"},
      {duration(R"("5s")"), "invalid type: string \"5s\", expected struct Duration"},
  };
  // Streams the input after a failed comparison so the report names the row. EXPECT_EQ does not
  // stop the test, so every row runs even after a mismatch.
  for (const Case& c : cases) EXPECT_EQ(item_outcome(c.item), c.expected) << c.item;
}

// One row of the text table. text views a string literal, which lives for the whole program, so
// the view stays valid.
struct TextCase {
  std::string item;
  std::string_view text;
};

// The text the chat model shows: "type" first, then declaration order; byte order inside maps and
// JSON values; minimal escapes.
TEST(CodexThreadItem, JsonText) {
  const TextCase cases[] = {
      {R"({"id":"x","type":"ContextCompaction"})", R"({"type":"ContextCompaction","id":"x"})"},
      {command_with(""),
       R"({"type":"CommandExecution","id":"c","command":["ls"],"cwd":"/w","parsed_cmd":[],"source":"agent",)"
       R"("status":"completed","exit_code":0,"duration":{"secs":5,"nanos":0}})"},
      {command(R"("formatted_output":"f","aggregated_output":"a","stderr":"e","stdout":"o","process_id":"9",)"
               R"("exit_code":-2,"duration":{"nanos":7,"secs":0})"),
       R"({"type":"CommandExecution","id":"c","process_id":"9","command":["ls"],"cwd":"/w","parsed_cmd":[],)"
       R"("source":"agent","status":"completed","exit_code":-2,"stdout":"o","stderr":"e","aggregated_output":"a",)"
       R"("formatted_output":"f","duration":{"secs":0,"nanos":7}})"},
      {parsed(R"({"type":"list_files","cmd":"ls","path":null},{"type":"search","query":"q","path":"p","cmd":"rg"})"),
       R"({"type":"CommandExecution","id":"c","command":["ls"],"cwd":"/w","parsed_cmd":[{"type":"list_files",)"
       R"("cmd":"ls","path":null},{"type":"search","cmd":"rg","path":"p","query":"q"}],"source":"agent",)"
       R"("status":"completed","exit_code":0,"duration":{"secs":0,"nanos":0}})"},
      {R"({"type":"FileChange","id":"f","status":"ok","changes":{"b":{"type":"add","content":"x"},)"
       R"("B":{"move_path":null,"unified_diff":"@@","type":"update"}},"stderr":"e"})",
       R"({"type":"FileChange","id":"f","changes":{"B":{"type":"update","unified_diff":"@@","move_path":null},)"
       R"("b":{"type":"add","content":"x"}},"status":"ok","stderr":"e"})"},
      {R"({"type":"FileChange","id":"f","status":"ok","changes":{}})",
       R"({"type":"FileChange","id":"f","changes":{},"status":"ok"})"},
      {R"({"type":"WebSearch","id":"w","query":"a/\u00e9\t\u001f\u007f\"\\","action":{"z":1,"a":{"y":2.0,"b":null}}})",
       "{\"type\":\"WebSearch\",\"id\":\"w\",\"query\":\"a/\xC3\xA9\\t\\u001f\x7f\\\"\\\\\","
       "\"action\":{\"a\":{\"b\":null,\"y\":2.0},\"z\":1}}"},
      {user_text(R"({"type":"text","text":"t","text_elements":[]},{"type":"local_image","path":"/p"},)"
                 R"({"type":"image","image_url":"u"})"),
       R"({"type":"UserMessage","id":"u","content":[{"type":"text","text":"t","text_elements":[]},)"
       R"({"type":"local_image","path":"/p"},{"type":"image","image_url":"u"}]})"},
      {agent(R"("memory_citation":{"b":1,"a":1e20},"phase":"final")"),
       R"({"type":"AgentMessage","id":"a","content":[],"phase":"final","memory_citation":{"a":1e+20,"b":1}})"},
      {mcp(R"("pluginId":"p","error":null,"result":[true],"connectorId":"c","duration":{"secs":1,"nanos":2})"),
       R"({"type":"McpToolCall","id":"m","server":"s","tool":"t","arguments":null,"connectorId":"c",)"
       R"("status":"done","result":[true],"pluginId":"p","duration":{"secs":1,"nanos":2}})"},
      {extension(R"("failure":null,"durationMs":1500)"),
       R"({"type":"Extension","kind":"k","id":"e","durationMs":1500,"failure":null})"},
      {dynamic(R"("content_items":[{"type":"inputText","text":"x"}],"duration":null)"),
       R"({"type":"DynamicToolCall","id":"d","tool":"t","arguments":[1,1.0],"status":"done",)"
       R"("content_items":[{"type":"inputText","text":"x"}],"success":true,"duration":null})"},
      {R"({"type":"FunctionCallOutput","name":"f","namespace":"n","output":"o"})",
       R"({"type":"FunctionCallOutput","name":"f","namespace":"n","output":"o"})"},
  };
  // Each stage asserts, so a row that fails to read or decode ends the whole test there instead of
  // comparing text from an empty result. The decode error message is appended to show why.
  for (const TextCase& c : cases) {
    auto value = json::read(c.item, json::kCodexLine);
    ASSERT_TRUE(value) << c.item;
    auto item = codec::read<ThreadItem>(*value);
    ASSERT_TRUE(item) << c.item << ": " << item.error().message();
    EXPECT_EQ(json_text(*item), c.text) << c.item;
  }
}

}  // namespace
}  // namespace norvane::common::codex
