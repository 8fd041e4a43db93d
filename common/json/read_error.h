#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json/value.h"
#include "common/result.h"

// The words in which typed readers report a value that does not fit their model. Both agent
// formats and the program's own records use them, so every message is built here.
namespace norvane::common::json {

// How an error names the value it met: "null", "boolean `true`", "integer `5`",
// "floating point `5.0`", "string \"text\"", "sequence", "map".
std::string describe(const Value& value);

// Names between backticks: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string name_list(std::span<const std::string_view> names);
std::string name_list(std::initializer_list<std::string_view> names);

Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
Error unknown_field(std::string_view key, std::span<const std::string_view> expected);
Error unknown_variant(std::string_view value, std::span<const std::string_view> expected);
Error invalid_type(const Value& found, std::string_view expectation);
Error invalid_value(const Value& found, std::string_view expectation);
Error invalid_length(std::size_t length, std::string_view expectation);
Error no_untagged_variant(std::string_view type_name);

// Scalar readers with exact widths; their expectations are "a boolean", "a string", "u8", "u16",
// "u32", "u64", "i32", "i64" and "f64". f64 accepts any number.
Result<bool> read_bool(const Value& value);
Result<std::string_view> read_string(const Value& value);
Result<std::uint8_t> read_u8(const Value& value);
Result<std::uint16_t> read_u16(const Value& value);
Result<std::uint32_t> read_u32(const Value& value);
Result<std::uint64_t> read_u64(const Value& value);
Result<std::int32_t> read_i32(const Value& value);
Result<std::int64_t> read_i64(const Value& value);
Result<double> read_f64(const Value& value);

}  // namespace norvane::common::json
