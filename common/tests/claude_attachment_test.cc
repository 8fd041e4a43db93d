/*
 * Checks that Claude Code attachment lines survive a read and a write unchanged, using
 * `parse_record`, `codec::read`, `codec::write` and `codec::matches`. The fixture test reads every
 * line of a chat file and requires each line to be written back byte for byte. It also requires
 * the lines, taken together, to cover every attachment kind. The integer-tag test rewrites each
 * fixture tag as its position in `kClaudeCodeAttachmentKinds` and expects the same alternative to
 * be read. A table of hand-built lines, made by `with`, pins each parse rule to its exact error
 * text, or to "ok" when the line reads and writes back unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <variant>

#include "common/claude/claude_code_record.h"
#include "common/codec/codec.h"
#include "common/json/reader.h"
#include "common/json/writer.h"

namespace norvane::common::claude {
namespace {

// The line a record writes back, as compact text in the writer's key order.
std::string written(const ClaudeCodeRecord& record) { return json::to_string(codec::write(record)); }

// Unwraps the attachment record from the record variant. `std::get` throws
// `std::bad_variant_access` when the record holds another alternative, and the test fails on that
// exception.
const ClaudeCodeAttachmentRecord& attachment_record(const ClaudeCodeRecord& record) {
  return *std::get<std::unique_ptr<ClaudeCodeAttachmentRecord>>(record);
}

// Every kind appears in the chat, and every line is written back byte for byte: the fixture's
// lines hold their keys in the writer's order (open objects in byte order, as the reader keeps them).
TEST(ClaudeAttachment, ChatWithEveryKindRoundTrips) {
  // `NORVANE_TEST_DATA_DIR` is a macro defined when the tests are built. If the file does not
  // open, the assert below stops the test instead of letting an empty loop pass.
  std::ifstream in(std::string(NORVANE_TEST_DATA_DIR) + "/claude_attachments.jsonl");
  ASSERT_TRUE(in) << "missing fixture";
  std::set<std::string_view> kinds;
  std::string line;
  std::uint64_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    auto record = parse_record(number, line);
    ASSERT_TRUE(record) << record.error().message();
    ASSERT_EQ(record->kind(), "attachment");
    // The set drops repeated kinds. The size check after the loop therefore passes when every name
    // in `kClaudeCodeAttachmentKinds` appears at least once, provided `kind()` only returns names
    // from that list.
    kinds.insert(attachment_record(*record).attachment.kind());
    // This only holds because the fixture writes its keys in the writer's order. A line with the
    // same fields in another order would read but fail this comparison.
    EXPECT_EQ(written(*record), line);
  }
  // A new attachment kind added to the kinds list makes this fail until the fixture gains a line
  // of that kind.
  EXPECT_EQ(kinds.size(), std::size(kClaudeCodeAttachmentKinds));
}

// An integer tag selects the kind at its place in the list of tags; the writer writes the tag's
// string, so such a line never survives the comparison.
TEST(ClaudeAttachment, IntegerTagsFollowTheOrderOfTheKinds) {
  std::ifstream in(std::string(NORVANE_TEST_DATA_DIR) + "/claude_attachments.jsonl");
  std::string line;
  while (std::getline(in, line)) {
    // The prefix ends on the opening quote of the tag. Every fixture line must therefore hold
    // "type" as the first key of its attachment object, or the assert below fails.
    const std::string_view prefix = R"("attachment":{"type":")";
    std::size_t start = line.find(prefix);
    ASSERT_NE(start, std::string::npos);
    // Moves `start` back onto the tag's opening quote, and `end` lands one past the closing quote.
    // For the tag "file" with its opening quote at 31, the closing quote is at 36, so `end` is 37
    // and the tag length is 37 - 31 - 2 = 4.
    start += prefix.size() - 1;
    std::size_t end = line.find('"', start + 1) + 1;
    const std::string tag = line.substr(start + 1, end - start - 2);
    const auto* place = std::find(std::begin(kClaudeCodeAttachmentKinds), std::end(kClaudeCodeAttachmentKinds), tag);
    ASSERT_NE(place, std::end(kClaudeCodeAttachmentKinds)) << tag;
    const std::size_t index = place - std::begin(kClaudeCodeAttachmentKinds);
    // Replaces the quoted tag, both quotes included, with its bare index. For example,
    // "type":"plan_mode" becomes "type":20, the same form the Rules table expects to read for
    // plan_mode.
    const std::string numbered = line.substr(0, start) + std::to_string(index) + line.substr(end);

    // Reads in two steps rather than through `parse_record`. That keeps the JSON value so
    // `matches` can be asked directly; `parse_record` would turn the mismatch into an error
    // instead.
    auto value = json::read(numbered, json::kClaudeCodeLine);
    ASSERT_TRUE(value);
    auto record = codec::read<ClaudeCodeRecord>(*value);
    ASSERT_TRUE(record) << numbered << ": " << record.error().message();
    // The variant's alternatives must be declared in the same order as the kinds list, since the
    // index read from the integer is compared with the alternative's position.
    EXPECT_EQ(attachment_record(*record).attachment.index(), index) << tag;
    // The writer emits the string tag, so the written value differs from the one holding the
    // integer, and `matches` must report false.
    EXPECT_FALSE(codec::matches(*record, *value)) << tag;
  }
}

// Both "session_id" and "sessionId" are read into separate fields. The timestamp keeps its
// original text, including the +01:00 offset. The nested content tag "text" selects the `Text`
// alternative of the file content.
TEST(ClaudeAttachment, KeepsWhatItRead) {
  auto record = parse_record(
      1, R"({"type":"attachment","parentUuid":"p","isSidechain":true,"session_id":"a","sessionId":"b",)"
         R"("uuid":"u","timestamp":"2026-01-02T03:04:05+01:00","userType":"t","entrypoint":"e","cwd":"c",)"
         R"("version":"v","gitBranch":"g","attachment":{"type":"file","filename":"f","displayPath":"d",)"
         R"("content":{"type":"text","file":{"filePath":"p","content":"x","numLines":1,"startLine":2,"totalLines":3}}}})");
  ASSERT_TRUE(record) << record.error().message();
  const ClaudeCodeAttachmentRecord& r = attachment_record(*record);
  EXPECT_EQ(r.session_id_snake, "a");
  EXPECT_EQ(r.session_id, "b");
  EXPECT_EQ(r.timestamp.text(), "2026-01-02T03:04:05+01:00");
  const auto& file = std::get<ClaudeCodeAttachment::File>(r.attachment);
  ASSERT_TRUE(std::holds_alternative<ClaudeCodeFileAttachmentContent::Text>(file.content));
  EXPECT_EQ(std::get<ClaudeCodeFileAttachmentContent::Text>(file.content).file.total_lines, 3u);
}

// The record keys that `with` places after the attachment, in the writer's order, so that a valid
// line built from them writes back unchanged.
const std::string kRecordKeys =
    R"("uuid":"u","timestamp":"2026-01-02T03:04:05Z","userType":"t","entrypoint":"e","cwd":"c","sessionId":"s",)"
    R"("version":"v","gitBranch":"g")";

// An attachment line around the given attachment value.
std::string with(std::string_view attachment, std::string_view record_keys = R"("parentUuid":"p","isSidechain":false)") {
  // Keys go in the order "type", the caller's record keys, "attachment", then `kRecordKeys`. This
  // is the writer's order, matching the expected-field list in the unknown-field case. Passing
  // `record_keys` replaces both "parentUuid" and "isSidechain", which lets cases drop or retype
  // them.
  return "{\"type\":\"attachment\"," + std::string(record_keys) + ",\"attachment\":" + std::string(attachment) + "," +
         kRecordKeys + "}";
}

std::string outcome(std::string_view line) {
  auto record = parse_record(3, line);
  return record ? "ok" : record.error().message();
}

// The message returned when a line reads but its written form differs. This happens, for example,
// with an explicit null for an optional key, an integer tag, or an array form, because the writer
// emits none of these.
const std::string kMismatch = "line 3: parsed Claude Code schema did not preserve every JSON field";
std::string invalid(std::string_view why) { return "line 3: invalid Claude Code schema: " + std::string(why); }

// The expected list in the unknown-variant message, in tag order. With 27 kinds, the tag 27 is out
// of range while 20 reads as plan_mode.
const std::string kKinds =
    "one of `deferred_tools_delta`, `mcp_instructions_delta`, `skill_listing`, `auto_mode`, `total_tokens_reminder`, "
    "`structured_output`, `agent_listing_delta`, `budget_usd`, `read_truncation_notice`, `task_reminder`, "
    "`hook_blocking_error`, `date_change`, `nested_memory`, `command_permissions`, `hook_non_blocking_error`, "
    "`max_turns_reached`, `queued_command`, `edited_text_file`, `file`, `plan_mode_reentry`, `plan_mode`, "
    "`context_tip`, `goal_status`, `compact_file_reference`, `hook_additional_context`, `invoked_skills`, "
    "`plan_mode_exit`";
// A complete plan_mode attachment in writer order, used where only the surrounding record is under
// test.
const std::string kPlanMode = R"({"type":"plan_mode","reminderType":"r","isSubAgent":false,"planFilePath":"p","planExists":true})";
// A complete attached file for the file-content cases. The last case of the table drops
// "totalLines" from a copy of it.
const std::string kAttachedFile = R"({"filePath":"p","content":"x","numLines":1,"startLine":1,"totalLines":1})";

struct Case {
  std::string line;
  // Each case pairs a whole input line with the exact outcome string it must produce.
  std::string expected;  // "ok" or the error's message
};

TEST(ClaudeAttachment, Rules) {
  // Besides objects, records and attachments may be read as JSON arrays by position, tag first.
  // Such lines can parse, but they always end in `kMismatch`, because the writer emits objects.
  const Case cases[] = {
      // The record around the attachment.
      {with(kPlanMode), "ok"},
      {with(kPlanMode, R"("parentUuid":null,"isSidechain":false)"),
       invalid("invalid type: null, expected a string")},
      {with(kPlanMode, R"("isSidechain":false)"), invalid("missing field `parentUuid`")},
      {with(kPlanMode, R"("parentUuid":"p","isSidechain":"no")"),
       invalid("invalid type: string \"no\", expected a boolean")},
      {with(kPlanMode, R"("parentUuid":"p","isSidechain":false,"agentId":null)"), kMismatch},
      {with(kPlanMode, R"("parentUuid":"p","isSidechain":false,"agentID":"a")"),
       invalid("unknown field `agentID`, expected one of `parentUuid`, `isSidechain`, `agentId`, `slug`, "
               "`sessionKind`, `session_id`, `attachment`, `uuid`, `timestamp`, `userType`, `entrypoint`, `cwd`, "
               "`sessionId`, `version`, `gitBranch`")},
      {R"({"type":"attachment","parentUuid":"p","isSidechain":false,"uuid":"u"})", invalid("missing field `attachment`")},
      {R"(["attachment","p",false,null,null,null,null])",
       invalid("invalid length 6, expected struct ClaudeCodeAttachmentRecord with 15 elements")},
      {R"(["attachment","p",false,null,null,null,null,["plan_mode_reentry","f"],"u","2026-01-02T03:04:05Z","t","e","c","s","v","g"])",
       kMismatch},
      // The dispatch on the attachment's own "type".
      {with(R"({"type":"Plan_Mode"})"), invalid("unknown variant `Plan_Mode`, expected " + kKinds)},
      {with(R"({"reminderType":"r"})"), invalid("missing field `type`")},
      {with(R"({"type":20,"reminderType":"r","isSubAgent":false,"planFilePath":"p","planExists":true})"), kMismatch},
      {with(R"({"type":27})"), invalid("invalid value: integer `27`, expected variant index 0 <= i < 27")},
      {with(R"("plan_mode")"),
       invalid("invalid type: string \"plan_mode\", expected internally tagged enum ClaudeCodeAttachment")},
      {with(R"(["plan_mode","r",false,"p",true])"), kMismatch},
      {with(R"(["plan_mode","r",false])"),
       invalid("invalid length 2, expected struct variant ClaudeCodeAttachment::PlanMode with 4 elements")},
      {with(R"(["plan_mode_reentry","p","q"])"), invalid("invalid length 2, expected 1 element in sequence")},
      {with(R"([])"), invalid("missing field `type`")},
      // A kind's keys: unknown, missing, wrong kind, optional null.
      {with(R"({"type":"plan_mode_exit","planFilePath":"p","planExists":true,"reminderType":"r"})"),
       invalid("unknown field `reminderType`, expected `planFilePath` or `planExists`")},
      {with(R"({"type":"plan_mode","reminderType":"r","planFilePath":"p"})"), invalid("missing field `isSubAgent`")},
      {with(R"({"type":"plan_mode","reminderType":"r","isSubAgent":false,"planFilePath":"p","planExists":null})"),
       invalid("invalid type: null, expected a boolean")},
      {with(R"({"type":"edited_text_file","filename":"f","snippet":"s","displayPath":null})"), kMismatch},
      {with(R"({"type":"auto_mode","bypass":null})"), kMismatch},
      // Trailing optional values of an array form read as absent; a required one past the end fails.
      {with(R"(["goal_status",true,null,"c"])"), kMismatch},
      {with(R"(["goal_status",true])"),
       invalid("invalid length 1, expected struct variant ClaudeCodeAttachment::GoalStatus with 7 elements")},
      {with(R"(["queued_command","p","m"])"),
       invalid("invalid length 2, expected struct variant ClaudeCodeAttachment::QueuedCommand with 6 elements")},
      {with(R"(["auto_mode"])"), kMismatch},
      // Value types.
      {with(R"({"type":"deferred_tools_delta","addedNames":[],"addedLines":[],"removedNames":[],"readdedNames":[],"wireHiddenNames":["x"]})"),
       invalid("invalid length 1, expected 0 elements in sequence")},
      {with(R"({"type":"deferred_tools_delta","addedNames":[],"addedLines":[],"removedNames":[],"readdedNames":[],"failedMcpServers":null})"),
       kMismatch},
      {with(R"({"type":"mcp_instructions_delta","addedNames":[],"addedBlocks":[{"text":"t"}],"removedNames":[]})"),
       invalid("invalid type: map, expected a string")},
      {with(R"({"type":"skill_listing","content":"c","skillCount":2.5,"isInitial":true,"names":[]})"),
       invalid("invalid type: floating point `2.5`, expected u64")},
      {with(R"({"type":"max_turns_reached","maxTurns":-1,"turnCount":0})"),
       invalid("invalid value: integer `-1`, expected u64")},
      {with(R"({"type":"hook_non_blocking_error","hookName":"h","toolUseID":"t","hookEvent":"e","stderr":"","stdout":"","exitCode":9223372036854775808,"command":"c","durationMs":0})"),
       invalid("invalid value: integer `9223372036854775808`, expected i64")},
      {with(R"({"type":"budget_usd","used":"1","total":5,"remaining":4})"),
       invalid("invalid type: string \"1\", expected a JSON number")},
      {with(R"({"type":"structured_output","data":[],"toolUseID":"t"})"), invalid("invalid type: sequence, expected a map")},
      {with(R"({"type":"task_reminder","content":null,"itemCount":0})"), invalid("invalid type: null, expected a sequence")},
      {with(R"({"type":"queued_command","prompt":null,"commandMode":"m","timestamp":"2026-01-02T03:04:05Z"})"),
       invalid("data did not match any variant of untagged enum ClaudeCodeUserContent")},
      {with(R"({"type":"queued_command","prompt":"p","commandMode":"m","timestamp":"2026-01-02"})"),
       invalid("premature end of input")},
      {with(R"({"type":"queued_command","prompt":"p","commandMode":"m","origin":null,"timestamp":"2026-01-02T03:04:05Z"})"),
       kMismatch},
      // Nested objects.
      {with(R"({"type":"invoked_skills","skills":[["n","p"]]})"),
       invalid("invalid length 2, expected struct ClaudeCodeInvokedSkill with 3 elements")},
      {with(R"({"type":"hook_blocking_error","hookName":"h","toolUseID":"t","hookEvent":"e","blockingError":"b"})"),
       invalid("invalid type: string \"b\", expected struct ClaudeCodeBlockingError")},
      {with(R"({"type":"context_tip","tip":{"tip":"t","action":"a"}})"), invalid("missing field `featureId`")},
      // The file content's own tag: kept as read, integer tags read and fail the comparison.
      {with(R"({"type":"file","filename":"f","displayPath":"d","content":{"type":"file","file":)" + kAttachedFile + "}}"),
       "ok"},
      {with(R"({"type":"file","filename":"f","displayPath":"d","content":{"type":1,"file":)" + kAttachedFile + "}}"),
       kMismatch},
      {with(R"({"type":"file","filename":"f","displayPath":"d","content":{"type":"Text","file":)" + kAttachedFile + "}}"),
       invalid("unknown variant `Text`, expected `file` or `text`")},
      {with(R"({"type":"file","filename":"f","displayPath":"d","content":{"type":"text","file":)" + kAttachedFile +
            R"(,"x":1}})"),
       invalid("unknown field `x`, expected `file`")},
      {with(R"({"type":"file","filename":"f","displayPath":"d","content":{"type":"text","file":{"filePath":"p","content":"x","numLines":1,"startLine":1}}})"),
       invalid("missing field `totalLines`")},
  };
  // Each line is printed on failure, so a failing case can be found without an index.
  for (const Case& c : cases) EXPECT_EQ(outcome(c.line), c.expected) << c.line;
}

}  // namespace
}  // namespace norvane::common::claude
