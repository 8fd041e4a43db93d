#include <gtest/gtest.h>

#include "common/claude/claude_code_record.h"
#include "common/codex/codex_record.h"
#include "common/json/writer.h"

namespace norvane::common {
namespace {

enum class Reader { codex, claude };

struct Case {
  Reader reader;
  std::string line;
  std::string expected;  // "ok" or the error's message
};

std::string outcome(Reader reader, std::string_view line) {
  if (reader == Reader::codex) {
    auto record = codex::parse_record(7, line);
    return record ? "ok" : record.error().message();
  }
  auto record = claude::parse_record(7, line);
  return record ? "ok" : record.error().message();
}

const std::string kTime = R"("timestamp":"2026-01-02T03:04:05.678+01:00")";
const std::string kItem = R"("type":"inter_agent_communication_metadata","payload":{"trigger_turn":true})";
const std::string kCodexTags =
    "one of `session_meta`, `event_msg`, `response_item`, `turn_context`, `world_state`, `compacted`, "
    "`token_usage_record`, `inter_agent_communication_metadata`, `realtime_item`";
const std::string kClaudeKinds =
    "one of `user`, `assistant`, `queue-operation`, `attachment`, `ai-title`, `last-prompt`, `atis-latch`, "
    "`mode`, `agent-name`, `custom-title`, `fork-context-ref`, `started`, `permission-mode`, `system`, `result`, "
    "`bridge-session`";

std::string codex_invalid(std::string_view why) { return "line 7: invalid Codex schema: " + std::string(why); }
std::string claude_invalid(std::string_view why) { return "line 7: invalid Claude Code schema: " + std::string(why); }
const std::string kCodexMismatch = "line 7: parsed Codex schema did not preserve every JSON field";

std::string codex(std::string_view keys) { return "{" + std::string(keys) + "}"; }

TEST(RecordReaders, Lines) {
  const Case cases[] = {
      // The Codex envelope.
      {Reader::codex, codex(kTime + "," + kItem), "ok"},
      {Reader::codex, codex(R"("ordinal":3,"metadata":{"client_authored":true,"fallback_token_limit_override":9},)" +
                            kTime + "," + kItem),
       "ok"},
      {Reader::codex, " " + codex(kItem + "," + kTime) + " \t\r", "ok"},
      {Reader::codex, codex(R"("timestamp":5,)" + kTime + "," + kItem), "ok"},  // the last value counts
      {Reader::codex, codex(kTime + "," + kItem + R"(,"extra":1)"), kCodexMismatch},
      {Reader::codex, codex(R"("ordinal":null,)" + kTime + "," + kItem), kCodexMismatch},
      {Reader::codex, codex(R"("metadata":null,)" + kTime + "," + kItem), kCodexMismatch},
      {Reader::codex, codex(R"("metadata":[true,9],)" + kTime + "," + kItem), kCodexMismatch},
      {Reader::codex, codex(R"("metadata":[true],)" + kTime + "," + kItem),
       codex_invalid("invalid length 1, expected struct RecordMetadata with 2 elements")},
      {Reader::codex, codex(R"("metadata":[true,9,9],)" + kTime + "," + kItem),
       codex_invalid("invalid length 3, expected fewer elements in array")},
      {Reader::codex, codex(R"("metadata":"m",)" + kTime + "," + kItem),
       codex_invalid("invalid type: string \"m\", expected struct RecordMetadata")},
      {Reader::codex, codex(R"("metadata":{"client_authored":true},)" + kTime + "," + kItem),
       codex_invalid("missing field `fallback_token_limit_override`")},
      {Reader::codex, codex(R"("metadata":{"client_authored":true,"fallback_token_limit_override":1,"x":0},)" + kTime +
                            "," + kItem),
       codex_invalid("unknown field `x`, expected `client_authored` or `fallback_token_limit_override`")},
      {Reader::codex, codex(R"("ordinal":5.0,)" + kTime + "," + kItem),
       codex_invalid("invalid type: floating point `5.0`, expected u64")},
      {Reader::codex, codex(R"("ordinal":-1,"metadata":{},)" + kTime + "," + kItem),
       codex_invalid("missing field `client_authored`")},  // "metadata" is visited before "ordinal"
      {Reader::codex, codex(R"("ordinal":-1,)" + kTime + "," + kItem),
       codex_invalid("invalid value: integer `-1`, expected u64")},
      {Reader::codex, codex(R"("timestamp":5,)" + kItem), codex_invalid("invalid type: integer `5`, expected a string")},
      {Reader::codex, codex(R"("timestamp":"2026-01-02",)" + kItem), codex_invalid("premature end of input")},
      {Reader::codex, codex(R"("type":"nope","payload":{})"), codex_invalid("missing field `timestamp`")},
      {Reader::codex, codex(kTime + R"(,"type":"nope","payload":{})"),
       codex_invalid("unknown variant `nope`, expected " + kCodexTags)},
      {Reader::codex, codex(kTime + R"(,"type":"inter_agent_communication_metadata")"),
       codex_invalid("missing field `payload`")},
      {Reader::codex, codex(kTime + R"(,"payload":{})"), codex_invalid("missing field `type`")},
      {Reader::codex, codex(kTime + R"(,"type":{"inter_agent_communication_metadata":null},"payload":{"trigger_turn":true})"),
       kCodexMismatch},
      {Reader::codex, codex(kTime + R"(,"type":{"inter_agent_communication_metadata":1},"payload":{})"),
       codex_invalid("invalid type: integer `1`, expected unit")},
      {Reader::codex, codex(kTime + R"(,"type":{},"payload":{})"),
       codex_invalid("invalid value: map, expected map with a single key")},
      {Reader::codex, codex(kTime + R"(,"type":7,"payload":{})"),
       codex_invalid("invalid type: integer `7`, expected string or map")},
      {Reader::codex, codex(kTime + R"(,"type":"inter_agent_communication_metadata","payload":{"trigger_turn":true,"x":1})"),
       kCodexMismatch},
      {Reader::codex, codex(kTime + R"(,"type":"inter_agent_communication_metadata","payload":{"trigger_turn":1})"),
       codex_invalid("invalid type: integer `1`, expected a boolean")},
      {Reader::codex, codex(kTime + R"(,"type":"inter_agent_communication_metadata","payload":{})"),
       codex_invalid("missing field `trigger_turn`")},
      {Reader::codex, codex(kTime + R"(,"type":"inter_agent_communication_metadata","payload":[true])"),
       codex_invalid("invalid type: sequence, expected struct variant CodexItem::InterAgentCommunicationMetadata")},
      {Reader::codex, R"([1])", codex_invalid("invalid type: sequence, expected struct CodexRecord")},
      {Reader::codex, R"(null)", codex_invalid("invalid type: null, expected struct CodexRecord")},
      // The Claude Code dispatch.
      {Reader::claude, R"({"type":"summary","leafUuid":"u"})",
       claude_invalid("unknown variant `summary`, expected " + kClaudeKinds)},
      {Reader::claude, R"({"type":"attachment","attachment":{}})", claude_invalid("missing field `type`")},
      {Reader::claude, R"({})", claude_invalid("missing field `type`")},
      {Reader::claude, R"([])", claude_invalid("missing field `type`")},
      {Reader::claude, R"({"type":1})", claude_invalid("invalid type: integer `1`, expected variant identifier")},
      {Reader::claude, R"({"type":true})", claude_invalid("invalid type: boolean `true`, expected variant identifier")},
      {Reader::claude, R"("user")",
       claude_invalid("invalid type: string \"user\", expected internally tagged enum ClaudeCodeRecord")},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.reader, c.line), c.expected) << c.line;
}

TEST(RecordReaders, SyntaxFaultsCarryTheReadersMessage) {
  const std::string lines[] = {codex(kTime + "," + kItem) + "x", "  ", "\xEF\xBB\xBF" + codex(kTime + "," + kItem)};
  for (Reader reader : {Reader::codex, Reader::claude}) {
    for (const std::string& line : lines) {
      std::string message = outcome(reader, line);
      std::string prefix =
          reader == Reader::codex ? "line 7: invalid Codex schema: " : "line 7: invalid Claude Code schema: ";
      EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
      EXPECT_NE(message.find(" at line 1 column "), std::string::npos) << message;
    }
  }
}

TEST(RecordReaders, CodexRecordHoldsWhatItRead) {
  auto record = codex::parse_record(1, codex(R"("ordinal":3,)" + kTime + "," + kItem));
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record->timestamp.text(), "2026-01-02T03:04:05.678+01:00");
  EXPECT_EQ(record->ordinal, 3u);
  EXPECT_FALSE(record->metadata.has_value());
  EXPECT_EQ(record->item.tag(), "inter_agent_communication_metadata");
  EXPECT_TRUE(std::get<codex::InterAgentCommunicationMetadata>(record->item).trigger_turn);
  EXPECT_EQ(json::to_string(codex::write_record(*record)),
            R"({"timestamp":"2026-01-02T03:04:05.678+01:00","ordinal":3,"type":"inter_agent_communication_metadata","payload":{"trigger_turn":true}})");
  codex::CodexRecord stripped = codex::strip_search_media(std::move(*record));
  EXPECT_EQ(stripped.item.tag(), "inter_agent_communication_metadata");
}

TEST(RecordReaders, ParseErrorMessages) {
  EXPECT_EQ(ParseError(ParseError::UnsupportedSource{"gemini"}).message(), "unsupported source kind: gemini");
  EXPECT_EQ(ParseError(ParseError::EmptyChat{}).message(), "the uploaded chat contains no messages");
  Error error = ParseError::invalid_schema(3, "Codex", Error("missing field `type`")).to_error();
  ASSERT_NE(error.cause(), nullptr);
  EXPECT_EQ(error.cause()->message(), "missing field `type`");
}

}  // namespace
}  // namespace norvane::common
