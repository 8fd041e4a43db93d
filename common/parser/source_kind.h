#pragma once

#include <string>
#include <string_view>

#include "common/codec/enums.h"
#include "common/json/value.h"
#include "common/parse_error.h"
#include "common/result.h"

namespace norvane::common::parser {

// The agent that wrote a chat file.
enum class SourceKind { claude_code, codex };

constexpr auto codec_schema(codec::Type<SourceKind>) { return codec::strings<SourceKind>({"claude-code", "codex"}); }

// "claude-code" or "codex".
std::string_view to_string(SourceKind source);

// Exactly one of the two text forms (case matters, nothing trimmed); anything else is
// `UnsupportedSource` holding the rejected text.
Result<SourceKind, ParseError> parse_source_kind(std::string_view text);

json::Value to_json(SourceKind source);
// A JSON string holding one of the two text forms; otherwise the JSON reader's
// unknown-variant error naming both.
Result<SourceKind> source_kind_from_json(const json::Value& value);

// The JSON Schema definition named "SourceKind" that other schemas refer to:
// {"type":"string","enum":["claude-code","codex"]}.
inline constexpr std::string_view kSourceKindSchemaName = "SourceKind";
json::Value source_kind_json_schema();

}  // namespace norvane::common::parser
