#include "common/saturating.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace norvane {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t kUnsignedMax = std::numeric_limits<std::uint64_t>::max();

TEST(Saturating, SignedStopsAtTheNearestEnd) {
  struct Case {
    std::int64_t a, b, sum, difference;
  };
  for (const Case& c : {Case{2, 3, 5, -1}, Case{kMax, 1, kMax, kMax - 1}, Case{kMin, -1, kMin, kMin + 1},
                        Case{kMin, 1, kMin + 1, kMin}, Case{kMax, -1, kMax - 1, kMax}, Case{0, kMin, kMin, kMax}}) {
    EXPECT_EQ(saturating_add(c.a, c.b), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(saturating_sub(c.a, c.b), c.difference) << c.a << " - " << c.b;
  }
}

TEST(Saturating, UnsignedStopsAtZeroAndMax) {
  EXPECT_EQ(saturating_add<std::uint64_t>(kUnsignedMax - 1, 5), kUnsignedMax);
  EXPECT_EQ(saturating_add<std::uint64_t>(1, 2), 3u);
  EXPECT_EQ(saturating_sub<std::uint64_t>(1, 2), 0u);
}

}  // namespace
}  // namespace norvane
