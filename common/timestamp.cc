#include "common/timestamp.h"

namespace norvane::common {

namespace {

constexpr std::string_view kOutOfRange = "input is out of range";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kTooShort = "premature end of input";
constexpr std::string_view kTooLong = "trailing input";

struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::uint32_t nanosecond = 0;
  int offset_seconds = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the parts in order and reports each fault where it is met, so the reason names the first
// fault of the text.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  Result<int> digits(std::size_t count) {
    if (s_.size() < count) return Unexpected(Error(std::string(kTooShort)));
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!is_digit(s_[i])) return Unexpected(Error(std::string(kInvalid)));
      value = value * 10 + (s_[i] - '0');
    }
    s_.remove_prefix(count);
    return value;
  }
  Result<int> digits_in(std::size_t count, int low, int high) {
    auto value = digits(count);
    if (value && (*value < low || *value > high)) return Unexpected(Error(std::string(kOutOfRange)));
    return value;
  }
  Status expect(char c) {
    if (s_.empty()) return Unexpected(Error(std::string(kTooShort)));
    if (s_[0] != c) return Unexpected(Error(std::string(kInvalid)));
    s_.remove_prefix(1);
    return {};
  }
  Status expect_one_of(std::string_view set) {
    if (s_.empty()) return Unexpected(Error(std::string(kTooShort)));
    if (set.find(s_[0]) == std::string_view::npos) return Unexpected(Error(std::string(kInvalid)));
    s_.remove_prefix(1);
    return {};
  }
  // One or more digits; the first nine give the nanoseconds, the rest are dropped.
  Result<std::uint32_t> fraction() {
    if (s_.empty()) return Unexpected(Error(std::string(kTooShort)));
    if (!is_digit(s_[0])) return Unexpected(Error(std::string(kInvalid)));
    std::uint32_t nanos = 0;
    std::size_t i = 0;
    for (; i < s_.size() && is_digit(s_[i]); ++i) {
      if (i < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(s_[i] - '0');
    }
    for (std::size_t k = i; k < 9; ++k) nanos *= 10;
    s_.remove_prefix(i);
    return nanos;
  }
  Result<int> offset() {
    if (s_.empty()) return Unexpected(Error(std::string(kTooShort)));
    if (s_[0] == 'Z' || s_[0] == 'z') {
      s_.remove_prefix(1);
      return 0;
    }
    int sign = 1;
    constexpr std::string_view kMinusSign = "\xE2\x88\x92";  // U+2212, which some writers use
    if (s_[0] == '+') {
      s_.remove_prefix(1);
    } else if (s_[0] == '-') {
      sign = -1;
      s_.remove_prefix(1);
    } else if (s_.starts_with(kMinusSign)) {
      sign = -1;
      s_.remove_prefix(kMinusSign.size());
    } else {
      return Unexpected(Error(std::string(kInvalid)));
    }
    int hours = NORVANE_TRY(digits(2));
    NORVANE_CHECK(expect(':'));
    if (s_.size() < 2) return Unexpected(Error(std::string(kTooShort)));
    if (is_digit(s_[0]) && s_[0] >= '6' && is_digit(s_[1])) return Unexpected(Error(std::string(kOutOfRange)));
    int minutes = NORVANE_TRY(digits(2));
    if (hours > 23) return Unexpected(Error(std::string(kOutOfRange)));
    return sign * (hours * 3600 + minutes * 60);
  }
  bool done() const { return s_.empty(); }
  bool next_is(char c) const { return !s_.empty() && s_[0] == c; }
  void skip() { s_.remove_prefix(1); }

 private:
  std::string_view s_;
};

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

Result<DateTime> parse_rfc3339(std::string_view text) {
  Scanner scan(text);
  DateTime t;
  t.year = NORVANE_TRY(scan.digits(4));
  NORVANE_CHECK(scan.expect('-'));
  t.month = NORVANE_TRY(scan.digits_in(2, 1, 12));
  NORVANE_CHECK(scan.expect('-'));
  t.day = NORVANE_TRY(scan.digits_in(2, 1, 31));
  // RFC 3339 allows a lower-case "t", and a space in place of the "T".
  NORVANE_CHECK(scan.expect_one_of("Tt "));
  t.hour = NORVANE_TRY(scan.digits_in(2, 0, 23));
  NORVANE_CHECK(scan.expect(':'));
  t.minute = NORVANE_TRY(scan.digits_in(2, 0, 59));
  NORVANE_CHECK(scan.expect(':'));
  t.second = NORVANE_TRY(scan.digits_in(2, 0, 60));  // 60: a leap second
  if (scan.next_is('.')) {
    scan.skip();
    t.nanosecond = NORVANE_TRY(scan.fraction());
  }
  t.offset_seconds = NORVANE_TRY(scan.offset());
  if (!scan.done()) return Unexpected(Error(std::string(kTooLong)));
  if (t.day > days_in_month(t.year, t.month)) return Unexpected(Error(std::string(kOutOfRange)));
  return t;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

Result<Timestamp> Timestamp::parse(std::string_view text) {
  NORVANE_CHECK(parse_rfc3339(text));
  return Timestamp(std::string(text));
}

std::int64_t Timestamp::timestamp_millis() const {
  UtcInstant instant = utc_instant();
  return instant.seconds.time_since_epoch().count() * 1000 + instant.nanoseconds / 1'000'000;
}

Timestamp::UtcInstant Timestamp::utc_instant() const {
  // The text was validated when the timestamp was made.
  DateTime t = *parse_rfc3339(text_);
  std::int64_t seconds = days_from_civil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * 86400 +
                         t.hour * 3600 + t.minute * 60 + t.second - t.offset_seconds;
  // A leap second (second 60) is second 59 plus one whole second, which this sum already is.
  return UtcInstant{std::chrono::sys_seconds{std::chrono::seconds{seconds}}, t.nanosecond};
}

}  // namespace norvane::common

namespace norvane::common::codec {

Status Codec<Timestamp>::read(const Value& v, Timestamp& out, Context) {
  const std::string* text = v.if_string();
  if (text == nullptr) return fail_with(json::invalid_type(v, "a string"));
  auto parsed = Timestamp::parse(*text);
  if (!parsed) return fail_with(std::move(parsed).error());
  out = std::move(*parsed);
  return {};
}

}  // namespace norvane::common::codec
