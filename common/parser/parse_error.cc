/*
 * Builds parse errors through named factories that fix which fields each kind fills, and renders
 * them as text or as a general error value. Only invalid_schema carries a cause; the line stays
 * zero for kinds not tied to a line, and empty_chat holds no text.
 */
#include "common/parser/parse_error.h"

#include <fmt/format.h>

namespace norvane::common::parser {

ParseError ParseError::unsupported_source(std::string text) {
  return ParseError(Kind::unsupported_source, 0, std::move(text), std::nullopt);
}

ParseError ParseError::invalid_schema(std::uint64_t line, std::string source_name, Error cause) {
  return ParseError(Kind::invalid_schema, line, std::move(source_name), std::move(cause));
}

ParseError ParseError::schema_round_trip_mismatch(std::uint64_t line, std::string source_name) {
  return ParseError(Kind::schema_round_trip_mismatch, line, std::move(source_name), std::nullopt);
}

ParseError ParseError::empty_chat() { return ParseError(Kind::empty_chat, 0, {}, std::nullopt); }

std::string ParseError::message() const {
  switch (kind_) {
    case Kind::unsupported_source:
      return fmt::format("unsupported source kind: {}", text_);
    case Kind::invalid_schema:
      // `cause_` is dereferenced unguarded because the invalid_schema factory, the only one making
      // this kind, always sets it.
      return fmt::format("line {}: invalid {} schema: {}", line_, text_, cause_->message());
    case Kind::schema_round_trip_mismatch:
      return fmt::format("line {}: parsed {} schema did not preserve every JSON field", line_, text_);
    case Kind::empty_chat:
      break;
  }
  // Reached by empty_chat, which breaks out of the switch, and by any kind value the switch does
  // not name.
  return "the uploaded chat contains no messages";
}

Error ParseError::to_error() const {
  if (cause_) return Error(message(), *cause_);
  return Error(message());
}

// The cause is compared too, so two errors with the same message but different causes are unequal.
bool operator==(const ParseError& a, const ParseError& b) {
  return a.kind_ == b.kind_ && a.line_ == b.line_ && a.text_ == b.text_ && a.cause_ == b.cause_;
}

}  // namespace norvane::common::parser
