#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/json/value.h"

// The JSON reader for text that hostile output may have written (a tool's output in a saved
// chat): it gives a value only when the text is small and shallow enough to navigate, and never
// an error, since the caller then leaves the parsed form out.
namespace norvane::search::navigation::json_value {

inline constexpr std::size_t kMaxInputBytes = 1'048'576;
inline constexpr std::uint32_t kMaxValues = 20'000;
inline constexpr std::uint32_t kMaxDepth = 32;           // the top value has depth 0
inline constexpr std::uint32_t kMaxPointerEstimate = 2'048;

// Exactly one JSON value within the limits (values, depth, the length of the pointer to every
// value), no repeated key in any object, every number a finite double or an integer, only white
// space after it. Objects come back with their keys in ascending order, as the common reader
// holds agent lines, so both readers give the same value for any text this one accepts.
std::optional<common::json::Value> parse(std::string_view text);

}  // namespace norvane::search::navigation::json_value
