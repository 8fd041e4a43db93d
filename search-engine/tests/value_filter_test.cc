#include "search-engine/value_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace norvane::search_engine {
namespace {

// Every value added is reported, also after the filter has grown several times; a value under
// another field, or never added, is mostly reported absent.
TEST(ValueFilterTest, NeverLosesAValueAndRulesOutMostOthers) {
  ValueFilter filter;
  constexpr int kValues = 200000;
  for (int i = 0; i < kValues; ++i) filter.add(1, "msg_" + std::to_string(i));
  for (int i = 0; i < kValues; ++i) ASSERT_TRUE(filter.may_contain(1, "msg_" + std::to_string(i))) << i;
  int other_field = 0, never_added = 0;
  for (int i = 0; i < kValues; ++i) {
    other_field += filter.may_contain(2, "msg_" + std::to_string(i));
    never_added += filter.may_contain(1, "new_" + std::to_string(i));
  }
  EXPECT_LT(other_field, kValues / 20);
  EXPECT_LT(never_added, kValues / 20);
  EXPECT_FALSE(ValueFilter().may_contain(1, "msg_0"));
}

// A new chat's lookup asks for 64 ids in each of four shards, and skips reading the index only if
// none of them looks present: at a shard's share of a million messages, nearly all such lookups
// must still be ruled out whole.
TEST(ValueFilterTest, RulesOutANewChatsLookupWholeInALargeShard) {
  ValueFilter filter;
  constexpr int kValues = 250000;
  for (int i = 0; i < kValues; ++i) filter.add(1, "msg_" + std::to_string(i));
  constexpr int kLookups = 1000;
  int ruled_out = 0;
  for (int lookup = 0; lookup < kLookups; ++lookup) {
    bool any = false;
    for (int i = 0; i < 4 * 64 && !any; ++i) any = filter.may_contain(1, "new_" + std::to_string(lookup * 256 + i));
    ruled_out += !any;
  }
  EXPECT_GT(ruled_out, kLookups * 95 / 100);
}

}  // namespace
}  // namespace norvane::search_engine
