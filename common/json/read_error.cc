/*
 * Builds the error values the JSON readers return, and reads JSON scalars into C++ types. Messages
 * follow one fixed wording: describe names the value found, name_list joins the expected names in
 * backquotes, and the typed readers choose invalid_type when the kind is wrong and invalid_value
 * when the kind fits but the number is out of range.
 */
#include "common/json/read_error.h"

#include <fmt/format.h>
#include <limits>

#include "common/json/writer.h"

namespace norvane::common::json {

namespace {

// Quotes, backslashes and control characters escaped with a backslash, as Rust's debug form does.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    // Cast so that bytes of 0x80 and up compare as large values; they fall to the default branch
    // and pass through unchanged.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

template <typename Int>
Result<Int> read_unsigned(const Value& value, std::string_view name) {
  if (value.kind() == Kind::unsigned_integer) {
    // Example: 300 read as u8 exceeds 255 and yields "invalid value: integer `300`, expected u8".
    if (value.as_unsigned() > std::numeric_limits<Int>::max()) return Unexpected(invalid_value(value, name));
    return static_cast<Int>(value.as_unsigned());
  }
  // A negative number is the right kind but out of range, so it is an invalid value; strings,
  // floats and the rest are an invalid type.
  if (value.kind() == Kind::negative_integer) return Unexpected(invalid_value(value, name));
  return Unexpected(invalid_type(value, name));
}

template <typename Int>
Result<Int> read_signed(const Value& value, std::string_view name) {
  if (value.kind() == Kind::unsigned_integer) {
    // The maximum is widened to unsigned so the comparison is not between signed and unsigned;
    // 2147483648 read as i32 fails here.
    if (value.as_unsigned() > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
      return Unexpected(invalid_value(value, name));
    }
    return static_cast<Int>(value.as_unsigned());
  }
  if (value.kind() == Kind::negative_integer) {
    if (value.as_negative() < std::numeric_limits<Int>::min()) return Unexpected(invalid_value(value, name));
    return static_cast<Int>(value.as_negative());
  }
  return Unexpected(invalid_type(value, name));
}

}  // namespace

std::string describe(const Value& value) {
  switch (value.kind()) {
    case Kind::null: return "null";
    case Kind::boolean: return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::unsigned_integer: return fmt::format("integer `{}`", value.as_unsigned());
    case Kind::negative_integer: return fmt::format("integer `{}`", value.as_negative());
    case Kind::floating: return fmt::format("floating point `{}`", format_double(value.as_double()));
    case Kind::string: return "string " + debug_quoted(value.as_string());
    case Kind::array: return "sequence";
    case Kind::object: return "map";
  }
  // Reached only if the kind holds no named enumerator.
  return "?";
}

std::string name_list(std::span<const std::string_view> names) {
  std::string out;
  // One name stays alone, two are joined by "or", and three or more become "one of `a`, `b`, `c`".
  // An empty list gives "one of " alone, which unknown_field and unknown_variant avoid.
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

std::string name_list(std::initializer_list<std::string_view> names) {
  return name_list(std::span<const std::string_view>(names.begin(), names.size()));
}

Error missing_field(std::string_view key) { return Error(fmt::format("missing field `{}`", key)); }

Error duplicate_field(std::string_view key) { return Error(fmt::format("duplicate field `{}`", key)); }

Error unknown_field(std::string_view key, std::span<const std::string_view> expected) {
  // An empty expected list gets its own wording instead of an empty name list.
  if (expected.empty()) return Error(fmt::format("unknown field `{}`, there are no fields", key));
  return Error(fmt::format("unknown field `{}`, expected {}", key, name_list(expected)));
}

Error unknown_variant(std::string_view value, std::span<const std::string_view> expected) {
  if (expected.empty()) return Error(fmt::format("unknown variant `{}`, there are no variants", value));
  return Error(fmt::format("unknown variant `{}`, expected {}", value, name_list(expected)));
}

Error invalid_type(const Value& found, std::string_view expectation) {
  return Error(fmt::format("invalid type: {}, expected {}", describe(found), expectation));
}

Error invalid_value(const Value& found, std::string_view expectation) {
  return Error(fmt::format("invalid value: {}, expected {}", describe(found), expectation));
}

Error invalid_length(std::size_t length, std::string_view expectation) {
  return Error(fmt::format("invalid length {}, expected {}", length, expectation));
}

Error no_untagged_variant(std::string_view type_name) {
  return Error(fmt::format("data did not match any variant of untagged enum {}", type_name));
}

Result<bool> read_bool(const Value& value) {
  // Only a JSON boolean is accepted; 0, 1 or "true" give an invalid type.
  if (!value.is_bool()) return Unexpected(invalid_type(value, "a boolean"));
  return value.as_bool();
}

Result<std::string_view> read_string(const Value& value) {
  // The view points into the value's own string, so it is valid only while the value lives and
  // stays unchanged.
  const std::string* s = value.if_string();
  if (s == nullptr) return Unexpected(invalid_type(value, "a string"));
  return std::string_view(*s);
}

// The short type names are the expectation text of the messages.
Result<std::uint8_t> read_u8(const Value& value) { return read_unsigned<std::uint8_t>(value, "u8"); }
Result<std::uint16_t> read_u16(const Value& value) { return read_unsigned<std::uint16_t>(value, "u16"); }
Result<std::uint32_t> read_u32(const Value& value) { return read_unsigned<std::uint32_t>(value, "u32"); }
Result<std::uint64_t> read_u64(const Value& value) { return read_unsigned<std::uint64_t>(value, "u64"); }
Result<std::int32_t> read_i32(const Value& value) { return read_signed<std::int32_t>(value, "i32"); }
Result<std::int64_t> read_i64(const Value& value) { return read_signed<std::int64_t>(value, "i64"); }

Result<double> read_f64(const Value& value) {
  switch (value.kind()) {
    // Integers are accepted and converted; a u64 above 2^53 may round to the nearest double.
    case Kind::unsigned_integer: return static_cast<double>(value.as_unsigned());
    case Kind::negative_integer: return static_cast<double>(value.as_negative());
    case Kind::floating: return value.as_double();
    default: return Unexpected(invalid_type(value, "f64"));
  }
}

}  // namespace norvane::common::json
