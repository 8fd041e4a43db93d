/*
 * Converts a chat's source kind between the enum, its two fixed text forms and JSON, and describes
 * it as a JSON Schema string enum. The JSON reader goes through parse_source_kind and only
 * replaces its error with the JSON unknown-variant error listing kNames.
 */
#include "common/parser/source_kind.h"

#include <array>

#include "common/json/read_error.h"

namespace norvane::common::parser {

namespace {
// Kept in the same order as the schema's enum, which takes its entries from here by index.
constexpr std::array<std::string_view, 2> kNames = {"claude-code", "codex"};
}

std::string_view to_string(SourceKind source) {
  // Any value other than codex reads as "claude-code".
  return source == SourceKind::codex ? "codex" : "claude-code";
}

Result<SourceKind, ParseError> parse_source_kind(std::string_view text) {
  if (text == "codex") return SourceKind::codex;
  if (text == "claude-code") return SourceKind::claude_code;
  return Unexpected(ParseError(ParseError::UnsupportedSource{std::string(text)}));
}

json::Value to_json(SourceKind source) { return json::Value(to_string(source)); }

Result<SourceKind> source_kind_from_json(const json::Value& value) {
  const std::string_view text = NORVANE_TRY(json::read_string(value));
  auto source = parse_source_kind(text);
  if (!source) return Unexpected(json::unknown_variant(text, kNames));
  return *source;
}

json::Value source_kind_json_schema() {
  json::Object schema;
  schema.push_back("type", json::Value("string"));
  schema.push_back("enum", json::Value(json::Array{json::Value(kNames[0]), json::Value(kNames[1])}));
  return json::Value(std::move(schema));
}

}  // namespace norvane::common::parser
