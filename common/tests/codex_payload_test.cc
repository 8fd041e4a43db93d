/*
 * Covers every payload kind other than event messages: turn context, token usage, world state,
 * response items, compaction, session metadata and realtime items. Each is checked through
 * parse_record and compared with the full message the parser gives, built with invalid() or
 * kMismatch. Each builder yields an accepted payload for one kind and splices keys into it, so a
 * case isolates one key, value or shape. The later tests go past reading: they check the key order
 * and escaping of written tool search groups, the typed fields of session metadata, and which
 * message parts strip_search_media keeps.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/codex/codex_record.h"

// Each payload kind of a Codex line, read from a whole line: "ok" when it is read and writes back
// to the same value, otherwise the exact words the chat parser would show.
namespace norvane::common::codex {
namespace {

// A whole line with a fixed timestamp. `payload` is spliced raw, so cases can pass an object, an
// array or a bare string to test the payload's shape.
std::string line(std::string_view type, std::string_view payload) {
  return R"({"timestamp":"2026-01-02T03:04:05Z","type":")" + std::string(type) + R"(","payload":)" +
         std::string(payload) + "}";
}

// Unlike line_outcome in codex_lines.h, this returns the full message, line prefix included. A
// round-trip failure comes back as its message text instead of the word "round trip".
std::string outcome(const std::string& text) {
  auto record = parse_record(4, text);
  return record ? "ok" : record.error().message();
}

// Prefix the parser puts on a schema error. The 4 must match the line number passed at 335.
std::string invalid(std::string_view why) { return "line 4: invalid Codex schema: " + std::string(why); }
// Full message for a line that reads but whose written JSON differs from the input.
const std::string kMismatch = "line 4: parsed Codex schema did not preserve every JSON field";

struct Case {
  std::string line;
  std::string expected;
};

// Each case streams its line on failure, so a mismatch names the offending input.
void expect_outcomes(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(outcome(c.line), c.expected) << c.line;
}

// --- Turn context ----------------------------------------------------------------------------

std::string turn(std::string_view extra = "") {
  // Smallest turn_context that reads: cwd, approval_policy, sandbox_policy, model and summary.
  // summary is required, as a case without it shows. `extra` is spliced before the closing brace
  // and must begin with a comma.
  return line("turn_context", R"({"cwd":"/w","approval_policy":"never","sandbox_policy":{"type":"read-only"},)"
                              R"("model":"m","summary":"auto")" +
                                  std::string(extra) + "}");
}

TEST(CodexTurnContext, Lines) {
  // A second sandbox_policy whose type is free text. The last-key rule makes it replace the base
  // one, and it reads "ok" with its additional keys.
  const std::string full_sandbox =
      R"(,"sandbox_policy":{"type":"any text","writable_roots":[],"network_access":true,)"
      R"("exclude_tmpdir_env_var":false,"exclude_slash_tmp":true})";
  // Permission profile whose file-system entries have a tagged path: "special" with an arbitrary
  // JSON value, or "path" with a path string. missing_path_behavior is optional. A special path
  // with an explicit null value fails the round trip, as the omitted-when-none cases show.
  const std::string profile =
      R"(,"permission_profile":{"type":"p","network":"on","file_system":{"type":"t","entries":[)"
      R"({"path":{"type":"special","value":{"a":[1,2.5]}},"access":"read"},)"
      R"({"path":{"type":"path","path":"/x"},"access":"write","missing_path_behavior":"create"}]}})";
  // An unterminated prefix: each case must supply the settings' remaining keys and both closing
  // braces. The settings read "ok" only when reasoning_effort and developer_instructions are both
  // present. With reasoning_effort left out, the case fails the round trip.
  const std::string settings = R"(,"collaboration_mode":{"mode":"plan","settings":{"model":"m",)";
  expect_outcomes({
      {turn(), "ok"},
      {turn(R"(,"turn_id":"t","root_turn_id":"r","workspace_roots":[],"current_date":"d","timezone":"z",)"
            R"("approvals_reviewer":"a","file_system_sandbox_policy":{"kind":"k","entries":[]},)"
            R"("active_permission_profile":{"id":"i"},"comp_hash":"h","personality":"p",)"
            R"("multi_agent_version":"v","multi_agent_mode":"m","realtime_active":false,"effort":"high")"),
       "ok"},
      // The last "sandbox_policy" counts (repeated keys keep their last value).
      {turn(full_sandbox), "ok"},
      {turn(profile), "ok"},
      {turn(settings + R"("reasoning_effort":null,"developer_instructions":null}})"), "ok"},
      // Null when none: the key must be there.
      {turn(settings + R"("developer_instructions":"d"}})"), kMismatch},
      // Omitted when none: an explicit null fails the round trip, also for a JSON value.
      {turn(R"(,"workspace_roots":null)"), kMismatch},
      {turn(R"(,"realtime_active":null)"), kMismatch},
      {turn(R"(,"permission_profile":{"type":"p","file_system":{"type":"t","entries":[{"path":{"type":"x","value":null},"access":"a"}]}})"),
       kMismatch},
      {turn(R"(,"realtime_active":"false")"), invalid("invalid type: string \"false\", expected a boolean")},
      {line("turn_context", R"({"cwd":"/w","approval_policy":"never","sandbox_policy":{"type":"x"},"model":"m"})"),
       invalid("missing field `summary`")},
      {turn(R"(,"sandbox":{})"),
       invalid("unknown field `sandbox`, expected one of `turn_id`, `root_turn_id`, `cwd`, `workspace_roots`, "
               "`current_date`, `timezone`, `approval_policy`, `approvals_reviewer`, `sandbox_policy`, "
               "`permission_profile`, `file_system_sandbox_policy`, `active_permission_profile`, `model`, "
               "`comp_hash`, `personality`, `collaboration_mode`, `multi_agent_version`, `multi_agent_mode`, "
               "`realtime_active`, `effort`, `summary`")},
      // "kind" and "type" are ordinary keys, so each record knows only its own.
      {turn(R"(,"file_system_sandbox_policy":{"type":"k","entries":[]})"),
       invalid("unknown field `type`, expected `kind` or `entries`")},
      {turn(R"(,"active_permission_profile":{"id":"i","name":"n"})"), invalid("unknown field `name`, expected `id`")},
      {turn(R"(,"file_system_sandbox_policy":{"kind":"k"})"), invalid("missing field `entries`")},
      // A record given as the array of its values is read, then written as an object.
      {turn(R"(,"active_permission_profile":["i"])"), kMismatch},
      {line("turn_context", R"([null,null,"/w"])"), invalid("invalid length 3, expected struct TurnContext with 21 elements")},
  });
}

// --- Token usage and world state -------------------------------------------------------------

std::string usage(std::string_view cache_write = "") {
  // `cache_write` is spliced between cached_input_tokens and output_tokens, so it must end with a
  // comma. Both an absent and a null cache_write_input_tokens read "ok". The array form counts it,
  // which is why TokenUsage expects 6 elements. Counts are u64, so 1.5 and -1 are rejected.
  return R"({"input_tokens":10,"cached_input_tokens":2,)" + std::string(cache_write) +
         R"("output_tokens":5,"reasoning_output_tokens":1,"total_tokens":15})";
}

// Only the top-level usage is varied, while turn and thread usage stay valid, so any error comes
// from `usage_value`.
std::string usage_record(std::string_view usage_value) {
  return line("token_usage_record", R"({"thread_id":"th","turn_id":"tu","session_id":"s","root_turn_id":"r",)"
                                    R"("response_id":"re","usage":)" +
                                        std::string(usage_value) + R"(,"turn_token_usage":)" + usage() +
                                        R"(,"thread_token_usage":)" + usage() + "}");
}

// world_state needs both full and state, though state may be null or any JSON. Its array form is a
// plain two-element sequence, unlike the struct-named errors of the other records.
TEST(CodexTokenUsage, Lines) {
  expect_outcomes({
      {usage_record(usage()), "ok"},
      {usage_record(usage(R"("cache_write_input_tokens":null,)")), "ok"},
      {usage_record(usage(R"("cache_write_input_tokens":3,)")), "ok"},
      {usage_record(R"({"input_tokens":1.5})"), invalid("invalid type: floating point `1.5`, expected u64")},
      {usage_record(R"({"output_tokens":-1})"), invalid("invalid value: integer `-1`, expected u64")},
      {usage_record(R"({"cached_input_tokens":0,"output_tokens":0,"reasoning_output_tokens":0})"),
       invalid("missing field `input_tokens`")},
      {usage_record(R"([1,2,null])"), invalid("invalid length 3, expected struct TokenUsage with 6 elements")},
      {line("token_usage_record", R"({"session_id":null})"), invalid("invalid type: null, expected a string")},
      {line("token_usage_record", R"({"extra":1})"),
       invalid("unknown field `extra`, expected one of `thread_id`, `turn_id`, `session_id`, `root_turn_id`, "
               "`response_id`, `usage`, `turn_token_usage`, `thread_token_usage`")},
      {line("world_state", R"({"full":false,"state":null})"), "ok"},
      {line("world_state", R"({"full":true,"state":{"b":[1,-2,3.0],"a":"x"}})"), "ok"},
      {line("world_state", R"({"full":true})"), invalid("missing field `state`")},
      {line("world_state", R"([true,{},1])"), invalid("invalid length 3, expected 2 elements in sequence")},
  });
}

// --- Response items and their parts -----------------------------------------------------------

std::string item(std::string_view keys) { return line("response_item", "{" + std::string(keys) + "}"); }

// The eleven response item tags in declaration order. Integer 0 reads as message but fails the
// round trip, and 11 is out of range. The compaction test reuses this list for its replacement
// history.
const std::string kResponseTags =
    "one of `message`, `reasoning`, `custom_tool_call`, `custom_tool_call_output`, `function_call`, "
    "`function_call_output`, `compaction`, `agent_message`, `tool_search_call`, `web_search_call`, "
    "`tool_search_output`";

TEST(CodexResponseItem, Lines) {
  // Key prefix only; each use appends the object. The object is closed to turn_id, create_time and
  // content_item_kinds. It is required in agent_message and optional in message and compaction.
  // create_time is an f64, so 1.5 reads "ok" while 2 fails the round trip.
  const std::string metadata = R"("internal_chat_message_metadata_passthrough":)";
  // A full tool definition. strict is required (a definition without it is rejected), while
  // parameters may be null.
  const std::string tool = R"({"type":"function","name":"f","description":"d","strict":true,"defer_loading":false,)"
                           R"("parameters":null})";
  // Response items are open kinds: a key of another kind, or a null id, is read over and then
  // fails the round trip. Parts, groups and definitions are closed.
  expect_outcomes({
      // Every kind, with its optional keys.
      {item(R"("type":"message","role":"user","content":[{"type":"input_text","text":""}])"), "ok"},
      {item(R"("type":"message","id":"i","role":"assistant","phase":"final","content":[)"
            R"({"type":"output_text","text":"a"},{"type":"input_image","image_url":"u","detail":"high"},)"
            R"({"type":"encrypted_content","encrypted_content":"e=="}],)" +
            metadata + R"({"turn_id":"t","create_time":1.5,"content_item_kinds":["input_text"]})"),
       "ok"},
      {item(R"("type":"reasoning","summary":[{"type":"summary_text","text":"s"}],"encrypted_content":null)"), "ok"},
      {item(R"("type":"reasoning","summary":[],"encrypted_content":"x","content":null)"), "ok"},
      {item(R"("type":"custom_tool_call","call_id":"c","name":"n","input":"i","status":"done")"), "ok"},
      {item(R"("type":"custom_tool_call_output","call_id":"c","name":"n","output":"done")"), "ok"},
      {item(R"("type":"function_call","call_id":"c","name":"n","namespace":"ns","arguments":"{\"path\":\"a\"}")"),
       "ok"},
      {item(R"("type":"function_call_output","output":[{"type":"input_text","text":"t"},)"
            R"({"type":"input_image","image_url":"u"}])"),
       "ok"},
      {item(R"("type":"compaction","id":"i","encrypted_content":"e")"), "ok"},
      {item(R"("type":"agent_message","author":"a","recipient":"b","content":[],)" + metadata + "{}"), "ok"},
      {item(R"("type":"tool_search_call","call_id":"c","arguments":null,"execution":{"mode":1},"status":"s")"), "ok"},
      {item(R"("type":"web_search_call","action":{"query":"x"},"status":"s")"), "ok"},
      {item(R"("type":"tool_search_output","call_id":"c","status":"s","execution":"e","tools":[)"
            R"({"type":"","name":"g","description":"d","tools":[)" +
            tool + "]}]"),
       "ok"},
      // Open kinds: another kind's key is read over and fails the round trip.
      {item(R"("type":"message","role":"user","content":[],"author":"a")"), kMismatch},
      {item(R"("type":"message","role":"user","content":[],"id":null)"), kMismatch},
      {item(R"("type":"message","role":"user")"), invalid("missing field `content`")},
      {item(R"("type":"message","role":"user","content":[],"id":5)"), invalid("invalid type: integer `5`, expected a string")},
      // Written as null when none; a presence marker; f64 written as floating point.
      {item(R"("type":"reasoning","summary":[])"), kMismatch},
      {item(R"("type":"reasoning","summary":[],"encrypted_content":null,"content":{})"), kMismatch},
      {item(R"("type":"reasoning","summary":[],"encrypted_content":null,"content":[])"),
       invalid("invalid type: sequence, expected unit")},
      {item(R"("type":"compaction","encrypted_content":"e",)" + metadata + R"({"create_time":2})"), kMismatch},
      {item(R"("type":"compaction","encrypted_content":"e",)" + metadata + R"({"source":"s"})"),
       invalid("unknown field `source`, expected one of `turn_id`, `create_time`, `content_item_kinds`")},
      {item(R"("type":"agent_message","author":"a","recipient":"b","content":[])"),
       invalid("missing field `internal_chat_message_metadata_passthrough`")},
      {item(R"("type":"custom_tool_call_output","output":"o")"), invalid("missing field `call_id`")},
      {item(R"("type":"function_call","call_id":"c","name":"n","arguments":{})"),
       invalid("invalid type: map, expected a string")},
      {item(R"("type":"web_search_call","action":null,"status":"s")"), kMismatch},
      // "execution" is any value in a tool search call but text in its output.
      {item(R"("type":"tool_search_call","call_id":"c","arguments":{},"status":"s")"), invalid("missing field `execution`")},
      {item(R"("type":"tool_search_output","call_id":"c","status":"s","execution":{},"tools":[])"),
       invalid("invalid type: map, expected a string")},
      // The tag.
      {item(R"("type":"Message","role":"user","content":[])"), invalid("unknown variant `Message`, expected " + kResponseTags)},
      {item(R"("type":0,"role":"user","content":[])"), kMismatch},
      {item(R"("type":11)"), invalid("invalid value: integer `11`, expected variant index 0 <= i < 11")},
      {item(R"("type":null)"), invalid("invalid type: null, expected variant identifier")},
      {item(R"("role":"user")"), invalid("missing field `type`")},
      {line("response_item", R"("message")"),
       invalid("invalid type: string \"message\", expected internally tagged enum ResponseItem")},
      // The array form: optional values at the end may be left out, required ones may not.
      {line("response_item", R"(["message",null,"user",[]])"), kMismatch},
      {line("response_item", R"(["message",null,"user"])"),
       invalid("invalid length 2, expected struct variant ResponseItem::Message with 5 elements")},
      {line("response_item", R"(["compaction",null,"e",null,1])"), invalid("invalid length 4, expected 3 elements in sequence")},
      // Parts.
      {item(R"("type":"message","role":"r","content":[{"type":"output_text","text":"a","annotations":[]}])"), kMismatch},
      {item(R"("type":"message","role":"r","content":[{"type":"input_image","image_url":"u","detail":null}])"), kMismatch},
      {item(R"("type":"message","role":"r","content":[{"type":"input_text","text":null}])"),
       invalid("invalid type: null, expected a string")},
      {item(R"("type":"message","role":"r","content":[{"type":"encrypted_content"}])"),
       invalid("missing field `encrypted_content`")},
      {item(R"("type":"message","role":"r","content":[{"type":"image"}])"),
       invalid("unknown variant `image`, expected one of `input_text`, `output_text`, `input_image`, `encrypted_content`")},
      {item(R"("type":"message","role":"r","content":[{"type":4}])"),
       invalid("invalid value: integer `4`, expected variant index 0 <= i < 4")},
      {item(R"("type":"message","role":"r","content":[["input_text"]])"),
       invalid("invalid length 0, expected struct variant MessageContent::InputText with 1 element")},
      {item(R"("type":"message","role":"r","content":[["input_image","u"]])"), kMismatch},
      {item(R"("type":"message","role":"r","content":[5])"),
       invalid("invalid type: integer `5`, expected internally tagged enum MessageContent")},
      {item(R"("type":"reasoning","summary":[{"type":"input_text","text":"t"}],"encrypted_content":null)"),
       invalid("unknown variant `input_text`, expected `summary_text`")},
      {item(R"("type":"function_call_output","output":[{"type":"output_text","text":"t"}])"),
       invalid("data did not match any variant of untagged enum ToolOutput")},
      {item(R"("type":"function_call_output","output":null)"),
       invalid("data did not match any variant of untagged enum ToolOutput")},
      {item(R"("type":"function_call_output","output":[])"), "ok"},
      // Tool-search groups and definitions are closed, and their "type" is plain text.
      {item(R"("type":"tool_search_output","call_id":"c","status":"s","execution":"e","tools":[)"
            R"({"type":"t","name":"g","description":"d","tools":[],"title":"x"}])"),
       invalid("unknown field `title`, expected one of `type`, `name`, `description`, `tools`")},
      {item(R"("type":"tool_search_output","call_id":"c","status":"s","execution":"e","tools":[)"
            R"({"type":"t","name":"g","description":"d","tools":[{"type":"f","name":"n","description":"d",)"
            R"("defer_loading":true,"parameters":{}}]}])"),
       invalid("missing field `strict`")},
      {item(R"("type":"tool_search_output","call_id":"c","status":"s","execution":"e","tools":[["t","g"]])"),
       invalid("invalid length 2, expected struct ToolSearchGroup with 4 elements")},
  });
}

// append_json_text writes keys in a fixed order whatever the input order: type, name, description,
// tools for a group, and type, name, description, strict, defer_loading, parameters for a tool.
// Inside parameters, object keys come out sorted, so z then a becomes a then z. 2.0 stays floating
// point, and the escaped control character and quote are written escaped again.
TEST(CodexResponseItem, ToolSearchGroupJsonText) {
  auto record = parse_record(
      1, item(R"("type":"tool_search_output","call_id":"c","status":"s","execution":"e","tools":[)"
              R"({"tools":[{"parameters":{"z":1,"a":[true,2.0,"\u0001/é"]},"type":"f","strict":true,"name":"n",)"
              R"("description":"d\"q","defer_loading":false}],"description":"d","type":"t","name":"g"},)"
              R"({"type":"t","name":"h","description":"e","tools":[]}])"));
  ASSERT_TRUE(record.ok()) << record.error().message();
  // std::get throws if the item is another kind, and payload<ResponseItem>() is dereferenced, so
  // this assumes the line read as a tool search output.
  const auto& output = std::get<response_item::ToolSearchOutput>(*record->item.payload<ResponseItem>());
  std::string text;
  // append_json_text appends, so text is cleared before the second group is written.
  append_json_text(text, output.tools[0]);
  EXPECT_EQ(text,
            R"({"type":"t","name":"g","description":"d","tools":[{"type":"f","name":"n","description":"d\"q",)"
            R"("strict":true,"defer_loading":false,"parameters":{"a":[true,2.0,"\u0001/é"],"z":1}}]})");
  text.clear();
  append_json_text(text, output.tools[1]);
  EXPECT_EQ(text, R"({"type":"t","name":"h","description":"e","tools":[]})");
}

// --- Compaction --------------------------------------------------------------------------------

TEST(CodexCompacted, Lines) {
  // Same shape as usage_record's payload, used here as latest_token_usage_record inside a
  // compacted line.
  const std::string usage_record_value =
      R"({"thread_id":"a","turn_id":"b","session_id":"c","root_turn_id":"d","response_id":"e","usage":)" + usage() +
      R"(,"turn_token_usage":)" + usage() + R"(,"thread_token_usage":)" + usage() + "}";
  // message and replacement_history are required. compaction_response_id and
  // latest_token_usage_record accept null. window_number and guardian_history fail the round trip
  // when null, so they are omitted when none.
  expect_outcomes({
      {line("compacted", R"({"message":"m","replacement_history":[]})"), "ok"},
      {line("compacted", R"({"message":"m","replacement_history":[{"type":"message","role":"user","content":[]}],)"
                         R"("window_number":2,"first_window_id":"f","previous_window_id":"p","window_id":"w",)"
                         R"("compaction_response_id":"r","guardian_history":[{"any":1},null],)"
                         R"("latest_token_usage_record":)" +
                             usage_record_value + "}"),
       "ok"},
      {line("compacted", R"({"message":"m","replacement_history":[],"compaction_response_id":null,)"
                         R"("latest_token_usage_record":null,"guardian_history":[]})"),
       "ok"},
      {line("compacted", R"({"message":"m","replacement_history":[],"window_number":null})"), kMismatch},
      {line("compacted", R"({"message":"m","replacement_history":[],"guardian_history":null})"), kMismatch},
      {line("compacted", R"({"message":"m"})"), invalid("missing field `replacement_history`")},
      // The replacement history is read as response items.
      {line("compacted", R"({"message":"m","replacement_history":[{"type":"message","role":"user","content":[],"x":1}]})"),
       kMismatch},
      {line("compacted", R"({"message":"m","replacement_history":[{"type":"note"}]})"),
       invalid("unknown variant `note`, expected " + kResponseTags)},
      {line("compacted", R"({"message":"m","replacement_history":[],"compaction_response_id":5})"),
       invalid("invalid type: integer `5`, expected a string")},
  });
}

// --- Session metadata ----------------------------------------------------------------------------

std::string session(std::string_view source = R"("cli")", std::string_view extra = "") {
  // session_meta with its required keys and base_instructions null. `source` replaces the source
  // value raw, so it must itself be JSON: a quoted string, an object or a number. `extra` follows
  // with a leading comma. A repeated timestamp in `extra` overrides the first, which is how the
  // unreadable-timestamp case works.
  return line("session_meta", R"({"id":"i","session_id":"s","timestamp":"2026-01-02T03:04:05.5-07:00","cwd":"/w",)"
                              R"("originator":"o","cli_version":"1.0","model_provider":"p","history_mode":"h",)"
                              R"("base_instructions":null,"source":)" +
                                  std::string(source) + std::string(extra) + "}");
}

// A thread_spawn source without agent_role. That key is null when none, so spawn() alone fails the
// round trip and callers add agent_role.
std::string spawn(std::string_view extra = "") {
  return R"({"subagent":{"thread_spawn":{"parent_thread_id":"p","depth":1,"agent_path":null,"agent_nickname":"n")" +
         std::string(extra) + "}}}";
}

// The source is an untagged enumeration: a spawn with a float depth, an unknown key, or a
// non-object subagent all report only the enumeration's name. An unrecognised subagent object such
// as `{"other":"x"}` reads "ok".
TEST(CodexSessionMeta, Lines) {
  const std::string source_error = invalid("data did not match any variant of untagged enum SessionSource");
  const std::string tools_error = invalid("data did not match any variant of untagged enum DynamicToolGroup");
  // A single dynamic tool. It is told apart from a collection by having inputSchema instead of
  // tools. Having both, or neither, matches no variant. deferLoading given as null fails the round
  // trip, so it is omitted when none.
  const std::string a_tool = R"({"type":"","name":"t","description":"d","inputSchema":null})";
  expect_outcomes({
      {session(), "ok"},
      {session(R"("")"), "ok"},
      {session(spawn(R"(,"agent_role":"r")")), "ok"},
      {session(R"({"subagent":{"other":"x"}})"), "ok"},
      {session(R"("vscode")",
               R"(,"thread_source":"user","dynamic_tools":[],"git":{},"memory_mode":"m","context_window":{"window_id":"w"},)"
               R"("forked_from_id":"f","forked_from_ordinal_exclusive":18446744073709551615,"parent_thread_id":"p",)"
               R"("agent_nickname":"n","agent_path":"a","agent_role":"r","subagent_history_start_ordinal":0,)"
               R"("multi_agent_version":"v","history_base":{"thread_id":"t","end_ordinal_exclusive":1,"end_byte_offset":2})"),
       "ok"},
      {session(R"("cli")", R"(,"base_instructions":{"text":"t","provenance":{"type":"","model":"m"}})"), "ok"},
      {session(R"("cli")", R"(,"git":{"commit_hash":"c","repository_url":"u","branch":"b"})"), "ok"},
      // Null when none: the writer adds the key a line leaves out.
      {line("session_meta", R"({"id":"i","session_id":"s","timestamp":"2026-01-02T03:04:05Z","cwd":"/w","originator":"o",)"
                            R"("cli_version":"1","source":"cli","model_provider":"p","history_mode":"h"})"),
       kMismatch},
      {session(spawn()), kMismatch},  // "agent_role" left out of the spawn
      {session(R"("cli")", R"(,"git":null)"), kMismatch},
      {session(R"("cli")", R"(,"dynamic_tools":null)"), kMismatch},
      {session(R"("cli")", R"(,"git":{"remote":"r"})"),
       invalid("unknown field `remote`, expected one of `commit_hash`, `repository_url`, `branch`")},
      // Untagged sources: any failure inside is reported by the enumeration's name only.
      {session(spawn(R"(,"agent_role":null,"depth":1.0)")), source_error},
      {session(spawn(R"(,"agent_role":null,"extra":1)")), source_error},
      {session(R"({"subagent":"x"})"), source_error},
      {session(R"({"agent":{}})"), source_error},
      {session("5"), source_error},
      // The one-key objects pass over other keys, which then fail the round trip.
      {session(R"({"subagent":{"other":"x"},"note":1})"), kMismatch},
      {session(R"({"subagent":{"other":"x","thread_spawn":{"parent_thread_id":"p","depth":1,"agent_path":null,)"
               R"("agent_nickname":"n","agent_role":null}}})"),
       kMismatch},
      {session(R"("cli")", R"(,"forked_from_ordinal_exclusive":7.0)"),
       invalid("invalid type: floating point `7.0`, expected u64")},
      {session(R"("cli")", R"(,"history_base":{"thread_id":"t","end_ordinal_exclusive":-7,"end_byte_offset":0})"),
       invalid("invalid value: integer `-7`, expected u64")},
      {session(R"("cli")", R"(,"timestamp":"yesterday")"), invalid("input contains invalid characters")},
      {line("session_meta", R"({"id":"i"})"), invalid("missing field `session_id`")},
      {session(R"("cli")", R"(,"context_window":{"window_id":"w","size":1})"),
       invalid("unknown field `size`, expected `window_id`")},
      {session(R"("cli")", R"(,"base_instructions":{"provenance":{"type":"t"}})"), invalid("missing field `text`")},
      // Dynamic tools: a collection or a single tool, told apart by their keys.
      {session(R"("cli")", R"(,"dynamic_tools":[{"type":"c","name":"c","description":"d","tools":[]},)" + a_tool +
                               R"(,{"type":"t","name":"t","description":"d","inputSchema":{"a":1},"deferLoading":false}])"),
       "ok"},
      {session(R"("cli")", R"(,"dynamic_tools":[{"type":"t","name":"t","description":"d","inputSchema":{},"deferLoading":null}])"),
       kMismatch},
      {session(R"("cli")", R"(,"dynamic_tools":[{"type":"t","name":"t","description":"d","inputSchema":{},"tools":[]}])"),
       tools_error},
      {session(R"("cli")", R"(,"dynamic_tools":[{"type":"t","name":"t","description":"d"}])"), tools_error},
      {line("session_meta", R"(["i","s","2026-01-02T03:04:05Z","/w","o","1","cli",null,"p",null,null,null,null,"h",)"
                            R"(null,null,null,null,null,null,null,null,null,null])"),
       kMismatch},
  });
}

TEST(CodexSessionMeta, HoldsLineage) {
  // parent_thread_id and git come through `extra`. git carries only repository_url, and the other
  // git keys read as absent.
  auto record = parse_record(1, session(spawn(R"(,"agent_role":"worker")"),
                                        R"(,"parent_thread_id":"parent","git":{"repository_url":"u"})"));
  ASSERT_TRUE(record.ok()) << record.error().message();
  const auto& meta = *record->item.payload<SessionMeta>();
  EXPECT_EQ(meta.parent_thread_id, "parent");
  EXPECT_EQ(meta.git->repository_url, "u");
  // The timestamp keeps its source text, including the fractional seconds and offset.
  EXPECT_EQ(meta.timestamp.text(), "2026-01-02T03:04:05.5-07:00");
  ASSERT_NE(meta.source.subagent(), nullptr);
  // thread_spawn() is null when the subagent source is some other kind, hence the check before
  // use.
  const ThreadSpawn* spawned = meta.source.subagent()->thread_spawn();
  ASSERT_NE(spawned, nullptr);
  EXPECT_EQ(spawned->agent_role, "worker");
  // agent_path given as null in spawn reads as an empty optional.
  EXPECT_EQ(spawned->agent_path, std::nullopt);
}

// --- Realtime items -------------------------------------------------------------------------------

std::string realtime(std::string_view keys) { return line("realtime_item", "{" + std::string(keys) + "}"); }

// Realtime kinds are closed, unlike response items, so another kind's key fails reading. Integer
// tag 2 picks realtime_session_closed: it reads with an outcome, then fails the round trip.
TEST(CodexRealtimeItem, Lines) {
  // Unterminated: each case appends the presentation value and the closing brace. The presentation
  // is internally tagged with two field-less variants. A bare string is rejected, while a
  // one-element array reads and fails the round trip.
  const std::string promoted = R"("type":"bem_item_promoted","id":"i","realtime_session_id":"r","turn_id":"t",)"
                               R"("item_id":"x","presentation":)";
  expect_outcomes({
      {realtime(R"("type":"realtime_session_started","id":"","realtime_session_id":"r")"), "ok"},
      {realtime(R"("type":"transcript_segment","id":"i","realtime_session_id":"r","role":"user","text":"t")"), "ok"},
      {realtime(R"("type":"realtime_session_closed","id":"i","realtime_session_id":"r","outcome":"done")"), "ok"},
      {realtime(promoted + R"({"type":"inline_markdown"})"), "ok"},
      {realtime(promoted + R"({"type":"whole_item"})"), "ok"},
      // Closed kinds: another kind's key fails reading.
      {realtime(R"("type":"transcript_segment","id":"i","realtime_session_id":"r","role":"u","text":"t","turn_id":"x")"),
       invalid("unknown field `turn_id`, expected one of `id`, `realtime_session_id`, `role`, `text`")},
      {realtime(R"("type":"realtime_session_closed","id":"i","realtime_session_id":"r")"), invalid("missing field `outcome`")},
      {realtime(R"("type":"realtime_session_closed","id":"i","realtime_session_id":"r","outcome":null)"),
       invalid("invalid type: null, expected a string")},
      {realtime(promoted + R"({"type":"whole_item","markdown":"m"})"),
       invalid("unknown field `markdown`, there are no fields")},
      {realtime(promoted + R"({"type":"summary"})"),
       invalid("unknown variant `summary`, expected `whole_item` or `inline_markdown`")},
      {realtime(promoted + R"("whole_item")"),
       invalid("invalid type: string \"whole_item\", expected internally tagged enum BemItemPresentation")},
      {realtime(promoted + R"(["whole_item"])"), kMismatch},
      {realtime(R"("type":"message")"),
       invalid("unknown variant `message`, expected one of `realtime_session_started`, `transcript_segment`, "
               "`realtime_session_closed`, `bem_item_promoted`")},
      {realtime(R"("type":2,"id":"i","realtime_session_id":"r","outcome":"o")"), kMismatch},
      {realtime(R"("type":4)"), invalid("invalid value: integer `4`, expected variant index 0 <= i < 4")},
      {line("realtime_item", R"(["transcript_segment","i","r","u"])"),
       invalid("invalid length 3, expected struct variant RealtimeItem::TranscriptSegment with 4 elements")},
  });
}

// --- Search mode ---------------------------------------------------------------------------------

TEST(CodexStripSearchMedia, KeepsOnlyTextParts) {
  // Four parts in the order input text, image, output text, encrypted content.
  auto message = parse_record(
      1, item(R"("type":"message","role":"user","content":[{"type":"input_text","text":"a"},)"
              R"({"type":"input_image","image_url":"u"},{"type":"output_text","text":"b"},)"
              R"({"type":"encrypted_content","encrypted_content":"e"}])"));
  ASSERT_TRUE(message.ok());
  // The record is moved in. Only the two text parts survive, in their original order.
  CodexRecord stripped = strip_search_media(std::move(*message));
  const auto& content = std::get<response_item::Message>(*stripped.item.payload<ResponseItem>()).content;
  ASSERT_EQ(content.size(), 2u);
  EXPECT_EQ(*content[0].text(), "a");
  EXPECT_EQ(*content[1].text(), "b");

  auto output = parse_record(
      1, item(R"("type":"custom_tool_call_output","call_id":"c","output":[{"type":"input_image","image_url":"u"},)"
              R"({"type":"input_text","text":"t"}])"));
  ASSERT_TRUE(output.ok());
  stripped = strip_search_media(std::move(*output));
  // content_parts() is dereferenced, so this assumes the tool output was read as a list of parts.
  // Here the image is dropped and the text kept.
  const auto& parts =
      *std::get<response_item::CustomToolCallOutput>(*stripped.item.payload<ResponseItem>()).output.content_parts();
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(*parts[0].text(), "t");

  auto plain = parse_record(1, item(R"("type":"function_call_output","output":"done")"));
  ASSERT_TRUE(plain.ok());
  // Captured before the move. A plain-text output has no parts, so the written record must be
  // unchanged.
  json::Value before = write_record(*plain);
  stripped = strip_search_media(std::move(*plain));
  EXPECT_EQ(write_record(stripped), before);
}

}  // namespace
}  // namespace norvane::common::codex
