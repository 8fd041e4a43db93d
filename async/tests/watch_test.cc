/*
 * Tests watch channels, which keep one latest value and a seen mark for each receiver. Several
 * sends before a wait count as one change with the last value. A receiver from watch() or
 * subscribe counts the current value as seen. After close, an unseen value is still delivered once
 * and then changed() reports false. Each receiver, copies included, is woken by a send.
 */
#include "async/watch.h"

#include <gtest/gtest.h>

#include "async/tests/loop.h"

namespace norvane::async {
namespace {

using testing::Loop;
using boost::asio::awaitable;

// Waits for one change and reports the value then current (0 when the channel ended).
awaitable<int> next_value(WatchReceiver<int>& rx) {
  bool changed = co_await rx.changed();
  // borrow reads the value current when the wait resumes, which is the latest one sent.
  co_return changed ? *rx.borrow() : 0;
}

TEST(Watch, ReceiverSeesOnlyTheLatestOfSeveralSends) {
  Loop loop;
  auto [tx, rx] = watch(0);
  EXPECT_FALSE(rx.has_changed()) << "the first value counts as seen";
  tx.send(1);
  tx.send(2);
  tx.send(3);
  // Three sends make one change, and only 3 is seen.
  EXPECT_EQ(loop.run(next_value(rx)), 3);
  EXPECT_FALSE(rx.has_changed());
  auto waiting = loop.spawn(next_value(rx));
  loop.settle();
  EXPECT_FALSE(waiting.is_finished()) << "nothing newer than 3 exists";
  tx.send(4);
  loop.settle();
  EXPECT_EQ(loop.take(waiting).value(), 4);
}

TEST(Watch, SubscriberCountsCurrentValueAsSeen) {
  Loop loop;
  auto [tx, rx] = watch(1);
  tx.send(2);
  auto late = tx.subscribe();
  // rx has not yet seen 2, while late, made after that send, counts it as seen.
  EXPECT_TRUE(rx.has_changed());
  EXPECT_FALSE(late.has_changed());
  EXPECT_EQ(*late.borrow(), 2);
}

TEST(Watch, ClosedChannelStillDeliversAnUnseenValueThenEnds) {
  Loop loop;
  auto [tx, rx] = watch(0);
  tx.send(9);
  tx.reset();
  EXPECT_EQ(loop.run(next_value(rx)), 9);
  // false: the sender is gone and nothing unseen is left.
  EXPECT_EQ(loop.run(rx.changed()), false);
  EXPECT_EQ(*rx.borrow(), 9) << "the last value stays readable";
}

TEST(Watch, EveryReceiverIsWokenBySend) {
  Loop loop;
  auto [tx, rx] = watch(0);
  // A copy of rx acts as a second receiver; both wait, and both get 5.
  WatchReceiver<int> other = rx;
  auto a = loop.spawn(next_value(rx));
  auto b = loop.spawn(next_value(other));
  loop.settle();
  tx.send(5);
  loop.settle();
  EXPECT_EQ(loop.take(a).value(), 5);
  EXPECT_EQ(loop.take(b).value(), 5);
}

}  // namespace
}  // namespace norvane::async
