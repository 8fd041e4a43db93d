#include "common/timestamp.h"

#include <gtest/gtest.h>

#include <tuple>

#include "common/codec/codec.h"

namespace norvane::common {
namespace {

struct Case {
  std::string_view text;
  std::string_view error;  // empty: valid
};

TEST(Timestamp, ParsesRfc3339AndKeepsTheText) {
  const Case cases[] = {
      {"2026-01-02T03:04:05.678Z", ""},
      {"2026-01-02t03:04:05z", ""},
      {"2026-01-02 03:04:05+05:30", ""},
      {"2016-12-31T23:59:60Z", ""},
      {"2024-02-29T00:00:00.123456789012-00:00", ""},
      {"0000-01-01T00:00:00Z", ""},
      {"2026-13-01T00:00:00Z", "input is out of range"},
      {"2025-02-29T00:00:00Z", "input is out of range"},
      {"2026-01-02T24:00:00Z", "input is out of range"},
      {"2026-01-02T03:04:05+24:00", "input is out of range"},
      {"2026-01-02T03:04:05+01:60", "input is out of range"},
      {"2026-01-02", "premature end of input"},
      {"2026-01-02T03:04:05", "premature end of input"},
      {"2026-01-02T03:04:05.Z", "input contains invalid characters"},
      {"2026-01-02X03:04:05Z", "input contains invalid characters"},
      {"26-01-02T03:04:05Z", "input contains invalid characters"},
      {"2026-01-02T03:04:05+0100", "input contains invalid characters"},
      {"2026-01-02T03:04:05Z ", "trailing input"},
      {"", "premature end of input"},
  };
  for (const Case& c : cases) {
    auto t = Timestamp::parse(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(t.ok()) << c.text << ": " << t.error().message();
      EXPECT_EQ(t->text(), c.text);
    } else {
      ASSERT_FALSE(t.ok()) << c.text;
      EXPECT_EQ(t.error().message(), c.error) << c.text;
    }
  }
}

TEST(Timestamp, MillisecondsSinceTheEpoch) {
  const std::pair<std::string_view, std::int64_t> cases[] = {
      {"1970-01-01T00:00:01.999999Z", 1999},
      {"1970-01-01T01:00:00+01:00", 0},
      {"1969-12-31T23:59:59.9995Z", -1},
      {"2026-01-02T03:04:05.678-02:00", 1767330245678},
      {"2016-12-31T23:59:60.5Z", 1483228800500},
  };
  for (const auto& [text, millis] : cases) EXPECT_EQ(Timestamp::parse(text)->timestamp_millis(), millis) << text;
}

TEST(Timestamp, UtcInstantKeepsNanosecondsAndFarYears) {
  const std::tuple<std::string_view, std::int64_t, std::uint32_t> cases[] = {
      {"2026-01-02T03:04:05.123456789-02:00", 1767330245, 123456789},
      {"9999-12-31T23:59:59.000000001Z", 253402300799, 1},
  };
  for (const auto& [text, seconds, nanos] : cases) {
    Timestamp::UtcInstant instant = Timestamp::parse(text)->utc_instant();
    EXPECT_EQ(instant.seconds.time_since_epoch().count(), seconds) << text;
    EXPECT_EQ(instant.nanoseconds, nanos) << text;
  }
}

TEST(Timestamp, ReadsOnlyStrings) {
  auto value = codec::read<Timestamp>(json::Value(std::uint64_t{5}));
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error().message(), "invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace norvane::common
