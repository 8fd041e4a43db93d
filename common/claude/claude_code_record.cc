#include "common/claude/claude_code_record.h"

#include "common/codec/separate_codec_definition.h"
#include "common/json/reader.h"

namespace norvane::common::claude {

constexpr auto codec_schema(codec::Type<ClaudeCodeRecord>) {
  return codec::tagged<ClaudeCodeRecord>("ClaudeCodeRecord", "type", kClaudeCodeRecordKinds).string_tags_only();
}

Result<ClaudeCodeRecord, ParseError> parse_record(std::uint64_t line, std::string_view text) {
  auto value = json::read(text, json::kClaudeCodeLine);
  if (!value) return Unexpected(ParseError::invalid_schema(line, kClaudeCodeSourceName, std::move(value).error()));
  ClaudeCodeRecord record;
  if (Status read = codec::read_into(*value, record); !read) {
    return Unexpected(ParseError::invalid_schema(line, kClaudeCodeSourceName, std::move(read).error()));
  }
  if (!codec::matches(record, *value)) return Unexpected(ParseError::round_trip_mismatch(line, kClaudeCodeSourceName));
  return record;
}

}  // namespace norvane::common::claude

namespace norvane::common::codec {
template struct SeparateCodec<claude::ClaudeCodeRecord>;
}  // namespace norvane::common::codec
