/*
 * Checks PersistentMap and PersistentSet against std::map as a model. Random inserts and erases
 * must keep the same ordered contents. Copies taken along the way must keep their contents while
 * the original keeps changing. Further tests cover positional access with nth, string_view lookups
 * on string keys, and equality by entries.
 */
#include "desktop-common/store/persistent_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace norvane::desktop {
namespace {

// Walks both containers in key order, so an equal size alone is not enough: each position must
// hold the same key and value, and both must end together.
template <typename K, typename V>
void expect_same(const PersistentMap<K, V>& map, const std::map<K, V>& model) {
  ASSERT_EQ(map.size(), model.size());
  auto it = map.begin();
  for (const auto& [key, value] : model) {
    ASSERT_NE(it, map.end());
    EXPECT_EQ(it.key(), key);
    EXPECT_EQ(it.value(), value);
    ++it;
  }
  EXPECT_EQ(it, map.end());
}

// Height of the tree read through positional access is not visible; instead check that every
// operation keeps agreeing with std::map, including after copies diverge.
TEST(PersistentMapTest, RandomOperationsAgreeWithStdMapAndCopiesStayApart) {
  // A fixed seed makes every run replay the same 20000 operations.
  std::mt19937 random(7);
  PersistentMap<int, int> map;
  std::map<int, int> model;
  PersistentMap<int, int> snapshot;
  std::map<int, int> snapshot_model;
  for (int step = 0; step < 20000; ++step) {
    int key = static_cast<int>(random() % 500);
    // Two of three draws insert, so over 500 possible keys the map mostly fills while erases still
    // hit present and absent keys.
    switch (random() % 3) {
      case 0:
      case 1:
        map.insert_or_assign(key, step);
        model[key] = step;
        break;
      case 2:
        // erase returns whether a key was removed, which must match std::map removing one entry.
        EXPECT_EQ(map.erase(key), model.erase(key) == 1);
        break;
    }
    // Every 997 steps the copy taken earlier is checked against the model saved with it, then
    // replaced. This shows later changes to map never reached that copy.
    if (step % 997 == 0) {
      expect_same(snapshot, snapshot_model);
      snapshot = map;
      snapshot_model = model;
    }
  }
  expect_same(map, model);
  expect_same(snapshot, snapshot_model);
  for (int key = 0; key < 500; ++key) {
    const int* found = map.find(key);
    ASSERT_EQ(found != nullptr, model.count(key) == 1);
    if (found) {
      EXPECT_EQ(*found, model[key]);
    }
  }
}

TEST(PersistentMapTest, PositionalAccessWalksFromTheGivenIndex) {
  PersistentSet<std::string> set;
  // Adding 100 gives three-digit suffixes, so string order matches numeric order: k100 through
  // k144.
  for (int i = 0; i < 45; ++i) set.insert_or_assign("k" + std::to_string(100 + i), {});
  auto it = set.nth(40);
  std::vector<std::string> rest;
  for (; it != set.end(); ++it) rest.push_back(it.key());
  EXPECT_EQ(rest, (std::vector<std::string>{"k140", "k141", "k142", "k143", "k144"}));
  // An index equal to the size gives end().
  EXPECT_EQ(set.nth(45), set.end());
  EXPECT_EQ(set.nth(0).key(), "k100");
}

TEST(PersistentMapTest, LooksUpTextKeysByView) {
  PersistentMap<std::string, int> map;
  map.insert_or_assign("codex/a", 1);
  std::string_view key = "codex/a";
  // find and erase take a string_view for string keys; an absent key makes erase return false.
  ASSERT_NE(map.find(key), nullptr);
  EXPECT_EQ(*map.find(key), 1);
  EXPECT_FALSE(map.erase(std::string_view("codex/b")));
  EXPECT_TRUE(map.erase(key));
  EXPECT_TRUE(map.empty());
}

TEST(PersistentMapTest, EqualityComparesEntriesNotSharing) {
  PersistentMap<int, int> a;
  PersistentMap<int, int> b;
  for (int i = 0; i < 10; ++i) a.insert_or_assign(i, i);
  // b is filled in reverse order, so equality must compare entries in key order, not insertion
  // order.
  for (int i = 9; i >= 0; --i) b.insert_or_assign(i, i);
  EXPECT_EQ(a, b);
  b.insert_or_assign(3, 4);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace norvane::desktop
