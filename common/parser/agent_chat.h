#pragma once

// The chat parser bound to the agents' own record formats: the names the rest of the program
// uses (`ChatParser`, `ParsedChat`, `ChatReader`).
#include <cstdint>
#include <string_view>

#include "common/claude/claude_code_record.h"
#include "common/codex/codex_record.h"
#include "common/parse_error.h"
#include "common/parser/chat_parser.h"
#include "common/parser/claude_code_record_view.h"
#include "common/parser/codex_record_view.h"
#include "common/result.h"

namespace norvane::common::parser {

// Codex lines through the Codex record reader.
struct CodexFormat {
  using Record = codex::CodexRecord;
  static constexpr SourceKind kSource = SourceKind::codex;

  static Result<Record, ParseError> parse_record(std::uint64_t line, std::string_view bytes) {
    return codex::parse_record(line, bytes);
  }
  static CodexRecordView view(const Record& record);
  static bool kept_in_search(const Record& record) { return codex_kept_in_search(view(record)); }
  static void strip_search_media(Record& record) { record = codex::strip_search_media(std::move(record)); }
};

// Claude Code lines through the Claude Code record reader.
struct ClaudeCodeFormat {
  using Record = claude::ClaudeCodeRecord;
  static constexpr SourceKind kSource = SourceKind::claude_code;

  static Result<Record, ParseError> parse_record(std::uint64_t line, std::string_view bytes) {
    return claude::parse_record(line, bytes);
  }
  static ClaudeCodeRecordView view(const Record& record);
  static bool kept_in_search(const Record& record) {
    return record.kind() == "user" || record.kind() == "assistant";
  }
  static void strip_search_media(Record& record);
};

using AgentFormats = ChatFormats<CodexFormat, ClaudeCodeFormat>;
using ChatParser = BasicSourceChatParser<AgentFormats>;
using ParsedChat = BasicParsedChat<AgentFormats>;
using ChatReader = BasicSourceChatReader<AgentFormats>;

}  // namespace norvane::common::parser
