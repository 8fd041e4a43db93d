#include "common-api/offset_date_time.h"

#include <fmt/format.h>

#include <cstdlib>

namespace norvane::common_api {
namespace {

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool digits(std::size_t count, std::uint32_t& out) {
    if (pos_ + count > text_.size()) return false;
    out = 0;
    for (std::size_t i = 0; i < count; ++i) {
      char c = text_[pos_ + i];
      if (c < '0' || c > '9') return false;
      out = out * 10 + static_cast<std::uint32_t>(c - '0');
    }
    pos_ += count;
    return true;
  }
  bool take(std::string_view any_of) {
    if (pos_ < text_.size() && any_of.find(text_[pos_]) != std::string_view::npos) {
      ++pos_;
      return true;
    }
    return false;
  }
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool at_end() const { return pos_ == text_.size(); }
  bool is_digit() const { return peek() >= '0' && peek() <= '9'; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool is_leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

Result<OffsetDateTime> OffsetDateTime::parse(std::string_view text) {
  auto invalid = [] { return fail("input is not an RFC 3339 date and time"); };
  Cursor in(text);
  std::uint32_t year, month, day, hour, minute, second;
  if (!in.digits(4, year) || !in.take("-") || !in.digits(2, month) || !in.take("-") || !in.digits(2, day) ||
      !in.take("Tt ") || !in.digits(2, hour) || !in.take(":") || !in.digits(2, minute) || !in.take(":") ||
      !in.digits(2, second)) {
    return invalid();
  }
  OffsetDateTime out;
  if (in.take(".")) {
    if (!in.is_digit()) return invalid();
    std::uint32_t scale = 100'000'000;
    while (in.is_digit()) {
      std::uint32_t digit;
      in.digits(1, digit);
      out.nanosecond += digit * scale;
      scale /= 10;
    }
  }
  if (in.take("Zz")) {
    out.offset_seconds = 0;
  } else {
    char sign = in.peek();
    std::uint32_t offset_hours, offset_minutes;
    if (!in.take("+-") || !in.digits(2, offset_hours) || !in.take(":") || !in.digits(2, offset_minutes) ||
        offset_hours > 23 || offset_minutes > 59) {
      return invalid();
    }
    out.offset_seconds = static_cast<std::int32_t>((offset_hours * 60 + offset_minutes) * 60) * (sign == '-' ? -1 : 1);
  }
  if (!in.at_end()) return invalid();
  if (month < 1 || month > 12 || day < 1 || static_cast<int>(day) > days_in_month(year, static_cast<int>(month)) ||
      hour > 23 || minute > 59 || second > 60) {
    return invalid();
  }
  out.year = static_cast<std::int32_t>(year);
  out.month = static_cast<std::uint8_t>(month);
  out.day = static_cast<std::uint8_t>(day);
  out.hour = static_cast<std::uint8_t>(hour);
  out.minute = static_cast<std::uint8_t>(minute);
  out.second = static_cast<std::uint8_t>(second);
  return out;
}

std::int64_t OffsetDateTime::unix_seconds() const {
  return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset_seconds;
}

std::string OffsetDateTime::to_rfc3339() const {
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", year, month, day, hour, minute, second);
  if (nanosecond % 1'000'000'000 != 0) {
    if (nanosecond % 1'000'000 == 0) out += fmt::format(".{:03}", nanosecond / 1'000'000);
    else if (nanosecond % 1'000 == 0) out += fmt::format(".{:06}", nanosecond / 1'000);
    else out += fmt::format(".{:09}", nanosecond);
  }
  int minutes = std::abs(offset_seconds) / 60;
  out += fmt::format("{}{:02}:{:02}", offset_seconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return out;
}

}  // namespace norvane::common_api
