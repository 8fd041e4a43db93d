#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/codec/value_codecs.h"
#include "common/result.h"

namespace norvane::common {

// A record's date and time as the chat file wrote it: an RFC 3339 date-time with an offset. The
// text is kept byte for byte, so writing a record back keeps the file's own form of the time.
class Timestamp {
 public:
  Timestamp() = default;

  // Fails with the date parser's reason: "input is out of range", "input contains invalid
  // characters", "premature end of input", "trailing input".
  static Result<Timestamp> parse(std::string_view text);

  const std::string& text() const { return text_; }

  // Whole milliseconds since 1970-01-01T00:00:00Z; digits below a millisecond are cut off, so an
  // instant before 1970 rounds toward the earlier millisecond.
  std::int64_t timestamp_millis() const;

  // The instant in UTC as whole seconds since 1970 and the nanoseconds past them (below one
  // second). Split so that every four-digit year fits. A leap second counts as the last second
  // of its minute plus one second of fraction.
  struct UtcInstant {
    std::chrono::sys_seconds seconds{};
    std::uint32_t nanoseconds = 0;
  };
  UtcInstant utc_instant() const;

  friend bool operator==(const Timestamp&, const Timestamp&) = default;

 private:
  explicit Timestamp(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace norvane::common

namespace norvane::common::codec {

template <>
struct Codec<Timestamp> {
  static Status read(const Value& v, Timestamp& out, Context);
  static Value write(const Timestamp& t) { return Value(t.text()); }
  static bool matches(const Timestamp& t, const Value& v) {
    const std::string* text = v.if_string();
    return text != nullptr && *text == t.text();
  }
};

}  // namespace norvane::common::codec
