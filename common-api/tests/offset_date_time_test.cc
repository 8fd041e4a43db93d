#include "common-api/offset_date_time.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace norvane::common_api {
namespace {

struct Case {
  std::string text;
  std::optional<std::int64_t> unix_seconds;  // nullopt: refused
  std::string written;
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class OffsetDateTimeParse : public ::testing::TestWithParam<Case> {};

TEST_P(OffsetDateTimeParse, KeepsTheOffsetItWasWrittenWith) {
  const Case& c = GetParam();
  auto time = OffsetDateTime::parse(c.text);
  if (!c.unix_seconds) {
    EXPECT_FALSE(time.ok());
    return;
  }
  ASSERT_TRUE(time.ok()) << time.error().message();
  EXPECT_EQ(time->unix_seconds(), *c.unix_seconds);
  EXPECT_EQ(time->to_rfc3339(), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OffsetDateTimeParse,
    ::testing::Values(Case{"1970-01-01T00:00:00Z", 0, "1970-01-01T00:00:00+00:00"},
                      Case{"2026-01-02T03:04:05.5+02:00", 1767315845, "2026-01-02T03:04:05.500+02:00"},
                      Case{"2026-01-02 03:04:05.123456789-00:30", 1767324845, "2026-01-02T03:04:05.123456789-00:30"},
                      Case{"2024-02-29T23:59:59.0000001z", 1709251199, "2024-02-29T23:59:59.000000100+00:00"},
                      Case{"1969-12-31T23:59:59Z", -1, "1969-12-31T23:59:59+00:00"},
                      Case{"2023-02-29T00:00:00Z", std::nullopt, ""}, Case{"2026-01-02T24:00:00Z", std::nullopt, ""},
                      Case{"2026-01-02T03:04:05", std::nullopt, ""}, Case{"2026-01-02", std::nullopt, ""},
                      Case{"2026-01-02T03:04:05.Z", std::nullopt, ""},
                      Case{"2026-01-02T03:04:05+0200", std::nullopt, ""},
                      Case{"2026-01-02T03:04:05Z ", std::nullopt, ""}));

}  // namespace
}  // namespace norvane::common_api
