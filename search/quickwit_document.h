#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json/value.h"
#include "common/result.h"

namespace norvane::search {

// The indexed record of one message or chunk, as stored in the local search index and read back
// from search hits.
struct QuickwitDocument {
  std::optional<std::string> project_id;
  std::string message_id;
  std::string text;
  std::int64_t timestamp = 0;  // milliseconds since the Unix epoch
  std::string kind;
  std::string role;
  std::string raw_object_key;
  std::uint64_t raw_byte_start = 0;
  std::uint64_t raw_byte_end = 0;
  std::optional<std::string> parent_chat_id;
  std::optional<std::string> agent_path;
  std::optional<std::string> agent_nickname;

  friend bool operator==(const QuickwitDocument&, const QuickwitDocument&) = default;
};

// Reads a hit: keys that are not fields are ignored, a repeated key or a missing required key
// fails, an optional key that is null or absent gives no value.
Result<QuickwitDocument> read_quickwit_document(const common::json::Value& value);

}  // namespace norvane::search
