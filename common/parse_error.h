#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "common/error.h"

namespace norvane::common {

// Source names that the agents' record readers put into their errors.
inline constexpr std::string_view kCodexSourceName = "Codex";
inline constexpr std::string_view kClaudeCodeSourceName = "Claude Code";

// Why a chat (or a source kind) could not be parsed.
class ParseError {
 public:
  struct UnsupportedSource {
    std::string text;
  };
  // The line is not JSON, or its value does not fit the record model; `source` says why.
  struct InvalidSchema {
    std::uint64_t line = 0;
    std::string source_name;
    Error source;
  };
  // The record was read but does not write back to the line's value.
  struct SchemaRoundTripMismatch {
    std::uint64_t line = 0;
    std::string source_name;
  };
  struct EmptyChat {};
  // The line holds more bytes than a chat line may (its line feed included).
  struct LineTooLong {
    std::uint64_t line = 0;
    std::uint64_t limit = 0;
  };

  using Variant = std::variant<UnsupportedSource, InvalidSchema, SchemaRoundTripMismatch, EmptyChat, LineTooLong>;

  ParseError(Variant variant) : variant_(std::move(variant)) {}

  static ParseError invalid_schema(std::uint64_t line, std::string_view source_name, Error source) {
    return ParseError(InvalidSchema{line, std::string(source_name), std::move(source)});
  }
  static ParseError round_trip_mismatch(std::uint64_t line, std::string_view source_name) {
    return ParseError(SchemaRoundTripMismatch{line, std::string(source_name)});
  }

  const Variant& variant() const { return variant_; }

  // "unsupported source kind: {}", "line {}: invalid {} schema: {}",
  // "line {}: parsed {} schema did not preserve every JSON field",
  // "the uploaded chat contains no messages", "line {}: longer than {} bytes".
  std::string message() const;

  // As an Error: the message, with the underlying error as cause for `InvalidSchema`.
  Error to_error() const;

 private:
  Variant variant_;
};

}  // namespace norvane::common
