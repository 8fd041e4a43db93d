/*
 * Checks how each Claude Code record kind is read, where it is refused, and when writing it back
 * changes the line. A table of built lines covers the user, assistant, system, bookkeeping and
 * queue-operation records. For each table line, `outcome` also requires `codec::matches` to agree
 * with writing the record and comparing values. A 25-line fixture chat is loaded twice: once whole
 * into a `ClaudeCodeChat`, and once as user and assistant records passed through
 * `strip_search_media`. Further tests cover which text `first_user_text` picks and how
 * `to_json_text` escapes a deferred tool search.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/claude/chat_services.h"
#include "common/claude/claude_code_record.h"
#include "common/codec/codec.h"
#include "common/json/reader.h"
#include "common/json/writer.h"

namespace norvane::common::claude {
namespace {

const std::string kOk = "ok";
const std::string kMismatch = "line 4: parsed Claude Code schema did not preserve every JSON field";
std::string invalid(std::string_view why) { return "line 4: invalid Claude Code schema: " + std::string(why); }
// Any fault inside user content surfaces as this single message, not the inner error, because the
// untagged enum reports only that no alternative matched.
const std::string kUserContentError = invalid("data did not match any variant of untagged enum ClaudeCodeUserContent");

// "ok" or the error's message. The comparison without a written value must agree with writing
// the record and comparing values.
std::string outcome(std::string_view line) {
  auto record = parse_record(4, line);
  // The check below is skipped when the JSON itself does not read or the record is refused; only
  // the message from `parse_record` matters then.
  if (auto value = json::read(line, json::kClaudeCodeLine)) {
    if (auto read = codec::read<ClaudeCodeRecord>(*value)) {
      // `matches` is expected to give the same answer as a full write followed by a value
      // comparison, for every line of the table that reads.
      EXPECT_EQ(codec::matches(*read, *value), codec::write(*read) == *value) << line;
    }
  }
  return record ? kOk : record.error().message();
}

// Record keys shared by the user and assistant builders. The timestamp has fractional seconds and
// an offset, which must be kept as written.
const std::string kShared =
    R"("uuid":"r-1","timestamp":"2026-03-04T05:06:07.89+02:00","userType":"external","entrypoint":"cli",)"
    R"("cwd":"/w","sessionId":"s-1","version":"2.1","gitBranch":"main")";

// A user line with the required keys, "parentUuid": null and `extra` keys.
std::string user(std::string_view extra = "", std::string_view content = R"("hi")") {
  // `extra` goes after "message" and before the closing brace, so it must start with a comma.
  // `content` is raw JSON, by default the string "hi".
  return R"({"type":"user","parentUuid":null,"isSidechain":false,)" + kShared + R"(,"message":{"role":"user","content":)" +
         std::string(content) + "}" + std::string(extra) + "}";
}
std::string user_without(std::string_view key) {
  std::string line = user();
  // Finds the key with its quote and colon, then erases through the next comma. For
  // "parentUuid":null, this removes `"parentUuid":null,`. The key must be present, and its value
  // must contain no comma.
  auto at = line.find("\"" + std::string(key) + "\":");
  auto end = line.find(',', at);
  return line.erase(at, end - at + 1);
}
// `keys` is appended after "tool_use_id" inside the block, so it must start with a comma; an empty
// string gives the smallest tool result.
std::string tool_result(std::string_view keys) { return R"([{"type":"tool_result","tool_use_id":"t")" + std::string(keys) + "}]"; }

// A usage object with the required keys, "cache_creation" last.
const std::string kUsage =
    R"({"input_tokens":1,"cache_creation_input_tokens":2,"cache_read_input_tokens":3,"output_tokens":4,)"
    R"("cache_creation":{"ephemeral_1h_input_tokens":0,"ephemeral_5m_input_tokens":0}})";
// Drops the final brace of `kUsage`, appends `extra`, and closes again, so `extra` lands in the
// outer usage object rather than in "cache_creation". For example, `usage(",\"speed\":null")` ends
// in `...0},"speed":null}`.
std::string usage(std::string_view extra) { return kUsage.substr(0, kUsage.size() - 1) + std::string(extra) + "}"; }

// An assistant line; `body` holds the body's keys after "model", "id", "type" and "role".
std::string assistant(std::string_view extra = "",
                      std::string_view body = R"("content":[],"stop_reason":null,"stop_sequence":null,"stop_details":null)",
                      std::string_view usage_value = kUsage) {
  // `extra` is appended after "message" at record level, while `body` and `usage_value` go inside
  // "message".
  return R"({"type":"assistant","parentUuid":null,"isSidechain":false,)" + kShared +
         R"(,"message":{"model":"m","id":"msg_1","type":"message","role":"assistant",)" + std::string(body) +
         R"(,"usage":)" + std::string(usage_value) + "}" + std::string(extra) + "}";
}
std::string assistant_body(std::string_view extra) {
  // The default empty body, with `extra` keys appended inside the message.
  return R"("content":[],"stop_reason":null,"stop_sequence":null,"stop_details":null)" + std::string(extra);
}
std::string assistant_block(std::string_view block) {
  // Places `block` as the only content entry, or as several entries if it already holds commas.
  return R"("content":[)" + std::string(block) + R"(],"stop_reason":null,"stop_sequence":null,"stop_details":null)";
}

std::string system(std::string_view extra = "") {
  // A system line with the subtype "note". There is no "message" key, and `extra` is appended
  // after the shared keys.
  return R"({"type":"system","parentUuid":null,"isSidechain":false,"subtype":"note",)" + kShared + std::string(extra) + "}";
}

// `operation` is raw JSON, either a quoted name or an integer. An integer selects by position in
// enqueue, dequeue, remove, popAll: 2 reads as remove, and 4 is out of range.
std::string queue(std::string_view operation, std::string_view extra = "") {
  return R"({"type":"queue-operation","operation":)" + std::string(operation) +
         R"(,"sessionId":"s","timestamp":"2026-03-04T05:06:07Z")" + std::string(extra) + "}";
}

// A table entry: the line to parse and `kOk` or the exact error message.
struct Case {
  std::string line;
  std::string expected;
};

TEST(ClaudeCodeRecords, EveryRuleOnce) {
  // Each rule is covered by one case or a few. The "ok" cases write back unchanged. The
  // `kMismatch` cases read, but carry something the writer drops or reshapes, such as an explicit
  // null, an integer tag, an array form, or a float like 12.0 in place of an integer.
  const Case cases[] = {
      // User record: required keys, "parentUuid" written as null, other optional keys omitted.
      {user(), kOk},
      {user(R"(,"promptId":"","toolEndsTurn":false,"imagePasteIds":[],"mcpMeta":{},"session_id":"other")"), kOk},
      {user_without("parentUuid"), kMismatch},
      {user(R"(,"agentId":null)"), kMismatch},
      {user_without("isSidechain"), invalid("missing field `isSidechain`")},
      {user(R"(,"isSidechain":0)"), invalid("invalid type: integer `0`, expected a boolean")},
      {user(R"(,"imagePasteIds":[3,-1])"), invalid("invalid value: integer `-1`, expected u64")},
      {user(R"(,"mcpMeta":[])"), invalid("invalid type: sequence, expected a map")},
      {user(R"(,"classifierMetaLines":["a"])"), invalid("invalid type: sequence, expected a string")},
      {user(R"(,"IsMeta":true)"),
       invalid("unknown field `IsMeta`, expected one of `uuid`, `sessionId`, `parentUuid`, `isSidechain`, `promptId`, "
               "`agentId`, `slug`, `sessionKind`, `permissionMode`, `promptSource`, `toolUseResult`, "
               "`sourceToolAssistantUUID`, `toolEndsTurn`, `toolDenialKind`, `sourceToolUseID`, "
               "`interruptedByShutdown`, `interruptedMessageId`, `isVisibleInTranscriptOnly`, `queuePriority`, "
               "`userFeedback`, `imagePasteIds`, `stackedOriginalInput`, `stackedExpansion`, `classifierMetaLines`, "
               "`isCompactSummary`, `mcpMeta`, `planContent`, `session_id`, `isMeta`, `origin`, `timestamp`, "
               "`userType`, `entrypoint`, `cwd`, `version`, `gitBranch`, `message`")},
      {user(R"(,"timestamp":"2026-03-04")"), invalid("premature end of input")},
      {R"({"type":"user","parentUuid":null,"isSidechain":false,)" + kShared + R"(,"message":{"role":"assistant","content":""}})",
       invalid("unknown variant `assistant`, expected `user`")},
      {R"({"type":"user","parentUuid":null,"isSidechain":false,)" + kShared + R"(,"message":{"role":"user"}})",
       invalid("missing field `content`")},
      {R"({"type":"user","parentUuid":null,"isSidechain":false,)" + kShared + R"(,"message":{"role":"user","content":"","x":1}})",
       invalid("unknown field `x`, expected `role` or `content`")},
      // Origin.
      {user(R"(,"origin":{"kind":"human"})"), kOk},
      {user(R"(,"origin":{})"), invalid("missing field `kind`")},
      {user(R"(,"origin":{"kind":"k","to":"x"})"),
       invalid("unknown field `to`, expected one of `kind`, `from`, `senderTaskId`, `name`, `body`")},
      {user(R"(,"origin":{"kind":"k","from":null})"), kMismatch},
      // User content: every fault inside it is the one untagged error, the tool result's included.
      {user("", R"("")"), kOk},
      {user("", "[]"), kOk},
      {user("", tool_result("")), kOk},
      {user("", tool_result(R"(,"content":[{"type":"tool_reference","tool_name":"Read"},{"type":"text","text":""},)"
                            R"({"type":"image","source":{"type":"any","media_type":"","data":""}}],"is_error":false)")),
       kOk},
      {user("", tool_result(R"(,"content":null)")), kMismatch},
      {user("", tool_result(R"(,"is_error":null)")), kMismatch},
      {user("", tool_result(R"(,"content":5)")), kUserContentError},
      {user("", R"([{"type":"tool_reference","tool_name":"Read"}])"), kUserContentError},
      {user("", R"([{"type":"text","text":"a","cache_control":{}}])"), kUserContentError},
      {user("", R"([{"type":"image","source":{"type":"base64","media_type":"image/png"}}])"), kUserContentError},
      {user("", "{}"), kUserContentError},
      // Tool use results: forms tried in order, the catch-alls keep everything else.
      {user(R"(,"toolUseResult":"done")"), kOk},
      {user(R"(,"toolUseResult":{"stdout":"","stderr":null,"interrupted":false,"isImage":false,"noOutputExpected":false})"),
       kOk},
      {user(R"(,"toolUseResult":{"type":"text","file":{"filePath":"f","content":"","numLines":12.0,"startLine":1,"totalLines":1}})"),
       kOk},
      {user(R"(,"toolUseResult":[1,"x"])"), kOk},
      {user(R"(,"toolUseResult":["out","err",true,false,true])"), kMismatch},  // a bash result by position
      {user(R"(,"toolUseResult":null)"), kMismatch},
      {user(R"(,"toolUseResult":true)"), invalid("data did not match any variant of untagged enum ClaudeCodeToolUseResult")},
      // Assistant record and body.
      {assistant(), kOk},
      {assistant("", R"("content":[],"stop_sequence":"\n\nHuman:","stop_details":null)"), kMismatch},
      {assistant(R"(,"apiErrorStatus":65535,"isApiErrorMessage":true,"error":"overloaded")"), kOk},
      {assistant(R"(,"apiErrorStatus":65536)"), invalid("invalid value: integer `65536`, expected u16")},
      {assistant(R"(,"apiErrorStatus":529.5)"), invalid("invalid type: floating point `529.5`, expected u16")},
      {assistant("", assistant_body(R"(,"diagnostics":null,"container":null,"context_management":null)")), kOk},
      {assistant("", assistant_body(R"(,"diagnostics":{"a":[1,2]},"context_management":{"applied_edits":[]})")), kOk},
      {assistant("", assistant_body(R"(,"diagnostics":[])")), invalid("invalid type: sequence, expected a map")},
      {assistant("", assistant_body(R"(,"container":{})")), kMismatch},
      {assistant("", assistant_body(R"(,"container":"x")")), invalid("invalid type: string \"x\", expected unit")},
      {assistant("", assistant_body(R"(,"context_management":{"applied_edits":[{}]})")),
       invalid("invalid length 1, expected 0 elements in sequence")},
      {assistant("", assistant_body(R"(,"context_management":{})")), invalid("missing field `applied_edits`")},
      {R"({"type":"assistant","parentUuid":null,"isSidechain":false,)" + kShared +
           R"(,"message":{"model":"m","id":"i","type":"message","role":"user","content":[],"usage":)" + kUsage + "}}",
       invalid("unknown variant `user`, expected `assistant`")},
      // Assistant content blocks.
      {assistant("", assistant_block(R"({"type":"thinking","thinking":"t","signature":"s"},{"type":"text","text":"x"},)"
                                     R"({"type":"tool_use","id":"t","name":"Bash","input":{},"caller":{"type":"direct"},)"
                                     R"("provider_specific_fields":null})")),
       kOk},
      {assistant("", assistant_block(R"({"type":"tool_use","id":"t","name":"n","input":{},"provider_specific_fields":{}})")),
       kMismatch},
      {assistant("", assistant_block(R"({"type":"tool_use","id":"t","name":"n","input":{},"caller":null})")), kMismatch},
      {assistant("", assistant_block(R"({"type":"tool_use","id":"t","name":"n","input":{},"caller":{"type":"server"}})")),
       invalid("unknown variant `server`, expected `direct`")},
      {assistant("", assistant_block(R"({"type":"tool_use","id":"t","name":"n","input":{},"caller":{"type":"direct","x":1}})")),
       invalid("unknown field `x`, there are no fields")},
      {assistant("", assistant_block(R"({"type":"tool_use","id":"t","name":"n","input":[]})")),
       invalid("invalid type: sequence, expected a map")},
      {assistant("", assistant_block(R"({"type":"image"})")),
       invalid("unknown variant `image`, expected one of `thinking`, `text`, `tool_use`")},
      {assistant("", assistant_block(R"({"type":"thinking","thinking":"t"})")), invalid("missing field `signature`")},
      {assistant("", assistant_block(R"("x")")),
       invalid("invalid type: string \"x\", expected internally tagged enum ClaudeCodeAssistantContent")},
      {assistant("", assistant_block(R"(["text"])")),
       invalid("invalid length 0, expected struct variant ClaudeCodeAssistantContent::Text with 1 element")},
      // Token usage: optional keys keep null apart from absence.
      {assistant("", assistant_body(""), usage(R"(,"service_tier":null,"inference_geo":"us","iterations":[],"speed":null,)"
                                               R"("server_tool_use":null,"output_tokens_details":null)")),
       kOk},
      {assistant("", assistant_body(""), R"({"input_tokens":1,"cache_creation_input_tokens":2,"cache_read_input_tokens":3,"output_tokens":4})"),
       invalid("missing field `cache_creation`")},
      {assistant("", assistant_body(""), usage(R"(,"iterations":[{"type":"summary"}])")),
       invalid("unknown variant `summary`, expected `message`")},
      {assistant("", assistant_body(""), usage(R"(,"server_tool_use":{"web_search_requests":0})")),
       invalid("missing field `web_fetch_requests`")},
      {assistant("", assistant_body(""), usage(R"(,"output_tokens_details":{"thinking_tokens":1e3})")),
       invalid("invalid type: floating point `1000.0`, expected u64")},
      {assistant("", assistant_body(""), usage(R"(,"cache_write_input_tokens":0)")),
       invalid("unknown field `cache_write_input_tokens`, expected one of `input_tokens`, `cache_creation_input_tokens`, "
               "`cache_read_input_tokens`, `output_tokens`, `server_tool_use`, `service_tier`, `cache_creation`, "
               "`inference_geo`, `iterations`, `speed`, `output_tokens_details`")},
      // System record.
      {system(), kOk},
      {system(R"(,"compactMetadata":{"a":1},"hookInfos":[1,"x"],"durationMs":1250,"session_id":"other")"), kOk},
      {system(R"(,"content":null)"), kMismatch},
      {R"({"type":"system","parentUuid":null,"subtype":"s","timestamp":"2026-03-04T05:06:07Z"})",
       invalid("missing field `isSidechain`")},
      {system(R"(,"durationMs":-5)"), invalid("invalid value: integer `-5`, expected u64")},
      {system(R"(,"hookErrors":{})"), invalid("invalid type: map, expected a sequence")},
      {R"(["system",null,null])", invalid("invalid length 2, expected struct ClaudeCodeSystemRecord with 33 elements")},
      // Bookkeeping records.
      {R"({"type":"ai-title","sessionId":"","aiTitle":"Fix it"})", kOk},
      {R"(["ai-title","s","Fix it"])", kMismatch},
      {R"({"type":"ai-title","sessionId":"s","aiTitle":"t","timestamp":"2026-03-04T05:06:07Z"})",
       invalid("unknown field `timestamp`, expected `sessionId` or `aiTitle`")},
      {R"({"type":"last-prompt","sessionId":"s","leafUuid":"l","lastPrompt":null})", kMismatch},
      {R"({"type":"last-prompt","sessionId":"s"})", invalid("missing field `leafUuid`")},
      {R"({"type":"result","key":"k","agentId":"a","result":null})", kOk},
      {R"({"type":"result","key":"k","agentId":"a"})", invalid("missing field `result`")},
      {R"({"type":"fork-context-ref","agentId":"a","parentSessionId":"p","parentLastUuid":"l","contextLength":"1"})",
       invalid("invalid type: string \"1\", expected u64")},
      {R"({"type":"bridge-session","sessionId":"s","bridgeSessionId":"b","lastSequenceNum":18446744073709551615})", kOk},
      // Queue operations, tagged by "operation".
      {queue(R"("remove")"), kOk},
      {queue(R"("remove")", R"(,"content":null)"), kMismatch},
      {queue(R"("dequeue")", R"(,"content":"x")"), invalid("unknown field `content`, expected `sessionId` or `timestamp`")},
      {queue(R"("popAll")"), invalid("missing field `content`")},
      {queue(R"("pop_all")", R"(,"content":"x")"),
       invalid("unknown variant `pop_all`, expected one of `enqueue`, `dequeue`, `remove`, `popAll`")},
      {queue("2"), kMismatch},
      {queue("4"), invalid("invalid value: integer `4`, expected variant index 0 <= i < 4")},
      {R"({"type":"queue-operation","sessionId":"s","timestamp":"2026-03-04T05:06:07Z"})", invalid("missing field `operation`")},
  };
  // The outcome helper also checks that `matches` agrees with a write and compare for each line
  // that reads.
  for (const Case& c : cases) EXPECT_EQ(outcome(c.line), c.expected) << c.line;
}

// An unreadable file yields an empty list, which the size assert in the fixture test reports.
std::vector<std::string> fixture_lines() {
  std::ifstream in(std::string(NORVANE_TEST_DATA_DIR) + "/claude_code_chat.jsonl");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The written JSON of a record's "message", as compact text.
std::string message_text(const ClaudeCodeRecord& record) {
  // Callers only pass user and assistant records, whose written value has a "message" key; the
  // result of `find` is dereferenced without a check.
  json::Value written = codec::write(record);
  return json::to_string(*written.find("message"));
}

// Reader mode keeps each record as read. Search mode keeps only user and assistant records, with
// their media stripped.
TEST(ClaudeCodeRecords, ChatInReaderAndSearchModes) {
  std::vector<std::string> lines = fixture_lines();
  ASSERT_EQ(lines.size(), 25u);
  ClaudeCodeChat reader;
  std::vector<ClaudeCodeRecord> search;
  std::vector<std::string> kinds;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Each line is parsed twice, because `strip_search_media` changes its record in place and the
    // reader's copy must keep everything.
    auto record = parse_record(i + 1, lines[i]);
    ASSERT_TRUE(record.ok()) << record.error().message();
    kinds.emplace_back(record->kind());
    auto again = parse_record(i + 1, lines[i]);
    if (again->kind() == "user" || again->kind() == "assistant") {
      strip_search_media(*again);
      search.push_back(std::move(*again));
    }
    // Each entry carries the record and its 1-based line number, the same number given to
    // `parse_record`.
    reader.records.push_back({std::move(*record), i + 1, 0, 0, ""});
  }
  // One line of each kind, in fixture order. The four queue operations come first, and eight user
  // lines surround the single assistant line, giving the nine search records.
  EXPECT_EQ(kinds, (std::vector<std::string>{"queue-operation", "queue-operation", "queue-operation", "queue-operation",
                                             "user", "user", "assistant", "user", "user", "user", "user", "user", "user",
                                             "system", "ai-title", "last-prompt", "atis-latch", "mode", "agent-name",
                                             "custom-title", "fork-context-ref", "started", "permission-mode", "result",
                                             "bridge-session"}));
  EXPECT_EQ(reader.first_user_text(), "Fix the build, see screenshot");
  // Index 19 is the 20th fixture line, the custom-title record.
  const auto& title = std::get<ClaudeCodeRecord::CustomTitle>(reader.records[19].record);
  // The title's leading and trailing spaces are kept, so the chat does not trim titles.
  EXPECT_EQ(title.custom_title, "  CI build  ");

  // Search keeps user and assistant records without images and thinking signatures.
  ASSERT_EQ(search.size(), 9u);
  // Search index 1 is the second user line. After stripping, only its text block remains.
  EXPECT_EQ(message_text(search[1]), R"({"role":"user","content":[{"type":"text","text":"Fix the build, see screenshot"}]})");
  // Stripping empties the thinking signature to "" but keeps the block and its text.
  EXPECT_NE(message_text(search[2]).find(R"("content":[{"type":"thinking","thinking":"The build fails in CI.","signature":""},)"
                                         R"({"type":"text","text":"Let me look."},{"type":"tool_use","id":"toolu_1")"),
            std::string::npos);
  for (const ClaudeCodeRecord& record : search) {
    EXPECT_EQ(message_text(record).find(R"("type":"image")"), std::string::npos) << message_text(record);
  }
  // A string tool-result content passes through unchanged.
  EXPECT_EQ(message_text(search[3]),
            R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_1","content":"make: *** [all] Error 2","is_error":true}]})");
  // In array content, text and tool_reference blocks are kept.
  EXPECT_EQ(message_text(search[4]),
            R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_2","content":[{"type":"text","text":"1\tint main() {"},)"
            R"({"type":"tool_reference","tool_name":"Read"}],"is_error":false}]})");
  // An absent content stays absent and an empty array stays empty, so stripping does not normalise
  // either form.
  EXPECT_EQ(message_text(search[5]),
            R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_3"},{"type":"tool_result","tool_use_id":"toolu_4","content":[]}]})");
  // Nothing but the media changes.
  const auto& user = *std::get<std::unique_ptr<ClaudeCodeUserMessage>>(search[5]);
  // The structured tool-use result of the stripped record is still intact.
  const auto& deferred = std::get<ClaudeCodeDeferredToolSearch>(*user.tool_use_result);
  EXPECT_EQ(deferred.total_deferred_tools, 12u);
  const auto& assistant = *std::get<std::unique_ptr<ClaudeCodeAssistantMessage>>(search[2]);
  // The largest u64 survives reading and stripping without loss.
  EXPECT_EQ(assistant.message.usage.cache_read_input_tokens, 18446744073709551615u);
}

// The concept asks whether `first_user_text` can be called on a chat of the given value category.
template <typename Chat>
concept AsksFirstUserText = requires(Chat&& chat) { std::forward<Chat>(chat).first_user_text(); };
// The text is a view into the chat's records, so a temporary chat cannot be asked.
static_assert(AsksFirstUserText<const ClaudeCodeChat&>);
// These asserts fix the overload set at compile time. Making the call valid on an rvalue chat
// would break the build.
static_assert(!AsksFirstUserText<ClaudeCodeChat&&>);

// Numbers the lines from 1 and stores each parsed record, as in the fixture test.
ClaudeCodeChat chat_of(std::initializer_list<std::string> lines) {
  ClaudeCodeChat chat;
  std::uint64_t number = 0;
  for (const std::string& line : lines) {
    auto record = parse_record(++number, line);
    EXPECT_TRUE(record.ok()) << record.error().message();
    chat.records.push_back({std::move(*record), number, 0, 0, ""});
  }
  return chat;
}

// The first line is skipped as meta, the assistant line is passed over, and the third line's text
// is only whitespace. In the fourth line the tool result is passed over, and both the
// no-break-space text and the spaces text count as blank. " word " is returned untrimmed, and the
// later line is never reached.
TEST(ClaudeCodeRecords, FirstUserTextSkipsMetaAndBlankTexts) {
  ClaudeCodeChat chat = chat_of({
      user(R"(,"isMeta":true)", R"("real request")"),
      assistant(),
      user("", R"(" \t\n")"),
      user("", R"([{"type":"tool_result","tool_use_id":"t","content":"result text"},{"type":"text","text":"\u00a0\u00a0"},)"
               R"({"type":"text","text":"   "},{"type":"text","text":" word "}])"),
      user("", R"("later")"),
  });
  EXPECT_EQ(chat.first_user_text(), " word ");
  // "isMeta" set to false does not skip the line; only true does.
  ClaudeCodeChat not_meta = chat_of({user(R"(,"isMeta":false)", R"("x")")});
  EXPECT_EQ(not_meta.first_user_text(), "x");
  // Without any user record the result is `std::nullopt`, not an empty string.
  ClaudeCodeChat without_users = chat_of({system(), R"({"type":"ai-title","sessionId":"s","aiTitle":"t"})"});
  EXPECT_EQ(without_users.first_user_text(), std::nullopt);
}

TEST(ClaudeCodeRecords, DeferredToolSearchAsJsonText) {
  // Keys are written as "matches", "query", "total_deferred_tools", with no spaces.
  EXPECT_EQ(to_json_text(ClaudeCodeDeferredToolSearch{{}, "", 0}), R"({"matches":[],"query":"","total_deferred_tools":0})");
  // The query exercises escaping: a quote, a backslash, slash, é, the control bytes 0x01 and 0x7f,
  // backspace, tab, form feed and carriage return.
  ClaudeCodeDeferredToolSearch search{{"a", "mcp__x/y"}, "say \"hi\\\" \n/ é \x01\x7f\b\t\f\r", 18446744073709551615u};
  EXPECT_EQ(to_json_text(search),
            "{\"matches\":[\"a\",\"mcp__x/y\"],\"query\":\"say \\\"hi\\\\\\\" \\n/ é \\u0001\x7f\\b\\t\\f\\r\","
            "\"total_deferred_tools\":18446744073709551615}");
}

}  // namespace
}  // namespace norvane::common::claude
