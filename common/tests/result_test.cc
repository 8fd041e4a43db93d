#include "common/result.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return fail("not a digit");
  return c - '0';
}

Result<int> sum_digits(char a, char b) {
  int x = NORVANE_TRY(parse_digit(a));
  int y = NORVANE_TRY(parse_digit(b));
  return x + y;
}

TEST(Result, CarriesValueOrError) {
  EXPECT_EQ(*sum_digits('3', '4'), 7);
  auto failed = sum_digits('3', 'x');
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "not a digit");
}

TEST(Error, ChainJoinsCausesInOrder) {
  Error root("disk full");
  Error outer = root.context("writing state").context("saving");
  EXPECT_EQ(outer.chain(), "saving: writing state: disk full");
  EXPECT_EQ(outer.cause()->message(), "writing state");
  EXPECT_EQ(outer, Error("saving", Error("writing state", Error("disk full"))));
  // A message that already ends with its cause's says it once.
  EXPECT_EQ(Error("server failed: Address in use", Error("Address in use", Error("bind"))).chain(),
            "server failed: Address in use: bind");
}

}  // namespace
}  // namespace norvane
