#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common-api/json_codec.h"
#include "common/result.h"

namespace norvane::common_api {

// An RFC 3339 date and time that keeps the UTC offset it was written with.
struct OffsetDateTime {
  // The local date and time as written.
  std::int32_t year = 1970;
  std::uint8_t month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::uint32_t nanosecond = 0;
  std::int32_t offset_seconds = 0;  // east of UTC

  // "YYYY-MM-DDThh:mm:ss[.fraction](Z|±hh:mm)"; "t" or a space may separate date and time and
  // "z" may stand for "Z". Digits of the fraction below a nanosecond are dropped.
  static Result<OffsetDateTime> parse(std::string_view text);

  // Seconds since 1970-01-01T00:00:00Z.
  std::int64_t unix_seconds() const;

  // RFC 3339 with "T", a fraction of 0, 3, 6 or 9 digits as needed, and "±hh:mm".
  std::string to_rfc3339() const;

  friend bool operator==(const OffsetDateTime&, const OffsetDateTime&) = default;
};

template <>
struct JsonCodec<OffsetDateTime> {
  static Result<OffsetDateTime> read(const json::Value& value) {
    auto text = NORVANE_TRY(json::read_string(value));
    return OffsetDateTime::parse(text);
  }
  static json::Value write(const OffsetDateTime& time) { return json::Value(time.to_rfc3339()); }
};

}  // namespace norvane::common_api
