#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/error.h"

namespace norvane::common::parser {

// The error of reading a chat file or a source name. Each kind has one fixed message.
class ParseError {
 public:
  enum class Kind { unsupported_source, invalid_schema, schema_round_trip_mismatch, empty_chat };

  // Default-constructible so that `Result<void, ParseError>` can hold it; reads as `empty_chat`.
  ParseError() = default;

  static ParseError unsupported_source(std::string text);
  // `source_name` is the producer's fixed name of the format ("Codex", "Claude Code", or a
  // source's text form); `cause` is the underlying reading or writing error.
  static ParseError invalid_schema(std::uint64_t line, std::string source_name, Error cause);
  static ParseError schema_round_trip_mismatch(std::uint64_t line, std::string source_name);
  static ParseError empty_chat();

  Kind kind() const { return kind_; }
  std::uint64_t line() const { return line_; }
  const std::string& source_name() const { return text_; }
  const Error* cause() const { return cause_ ? &*cause_ : nullptr; }

  // "line 3: invalid Codex schema: <cause>", "the uploaded chat contains no messages", ...
  std::string message() const;
  // The message as an error value, the cause attached where there is one.
  Error to_error() const;

  friend bool operator==(const ParseError& a, const ParseError& b);

 private:
  ParseError(Kind kind, std::uint64_t line, std::string text, std::optional<Error> cause)
      : kind_(kind), line_(line), text_(std::move(text)), cause_(std::move(cause)) {}

  Kind kind_ = Kind::empty_chat;
  std::uint64_t line_ = 0;
  std::string text_;  // the source name, or the rejected text of `unsupported_source`
  std::optional<Error> cause_;
};

}  // namespace norvane::common::parser
