#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norvane::common::parser {

// One searchable message of a chat: a user, assistant or tool record as plain text.
struct ParsedMessage {
  // The record's own identifier as the agent wrote it; for a Codex response item without one,
  // the 64 hexadecimal digits of its line digest. Stable across reads of an unchanged line.
  std::string id;
  std::string content_hash;  // the record's line digest, "blake3:" + 64 hex digits
  std::string text;          // may be empty
  std::string role;          // "user", "assistant", "tool", or a Codex message item's own role
  std::int64_t timestamp_ms = 0;
  std::uint64_t byte_start = 0;
  std::uint64_t byte_end = 0;

  friend bool operator==(const ParsedMessage&, const ParsedMessage&) = default;
};

// Where a record's line lies, and its digest: what a message takes from its `Located` entry.
struct RecordPlace {
  std::string_view content_hash;
  std::uint64_t byte_start = 0;
  std::uint64_t byte_end = 0;
};

}  // namespace norvane::common::parser
