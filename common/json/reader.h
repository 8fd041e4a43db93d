#pragma once

#include <cstddef>
#include <string_view>

#include "common/json/value.h"
#include "common/result.h"

namespace norvane::common::json {

// How objects are held after reading.
enum class KeyOrder {
  // Ascending byte order, a repeated key keeping its last value (agent chat lines).
  sorted_last_wins,
  // The order of the text, every occurrence kept, so that a record reader can refuse a repeated
  // key (the program's own records).
  document,
};

struct ReadOptions {
  KeyOrder key_order = KeyOrder::sorted_last_wins;
  // Arrays and objects nested deeper than this fail.
  std::size_t max_depth = 128;
};

inline constexpr ReadOptions kCodexLine{KeyOrder::sorted_last_wins, 128};
inline constexpr ReadOptions kClaudeCodeLine{KeyOrder::sorted_last_wins, 127};
inline constexpr ReadOptions kOwnRecord{KeyOrder::document, 128};
// The lines the service program's processes exchange: 127 levels, the outer value the first.
inline constexpr ReadOptions kOwnLine{KeyOrder::document, 127};

// Reads one JSON text (RFC 8259, UTF-8 validated) into a value. Only JSON white space may follow
// the value. Numbers are classified from their text: digits alone give an unsigned integer, with a
// leading minus a negative integer, when they fit in 64 bits; everything else, "-0" included, is a
// floating point number converted exactly. Syntax faults read "<what> at line L column C".
Result<Value> read(std::string_view text, const ReadOptions& options = {});

}  // namespace norvane::common::json
