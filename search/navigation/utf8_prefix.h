#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/error.h"

namespace norvane::search::navigation {

// Where a byte string stops being UTF-8. `length` is the number of bytes of the bad sequence, or
// none when the bytes end inside a character that more bytes could complete; paged reads tell
// the two apart to cut a window before a split character.
struct Utf8Fault {
  std::size_t valid_up_to = 0;
  std::optional<std::size_t> length;
};

// The first fault of `bytes`, or none when they are all UTF-8.
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes);

// "invalid utf-8 sequence of {n} bytes from index {i}" or "incomplete utf-8 byte sequence from
// index {i}".
Error utf8_error(const Utf8Fault& fault);

}  // namespace norvane::search::navigation
