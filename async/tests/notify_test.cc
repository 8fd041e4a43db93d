/*
 * Tests the permit rule of Notify. A notify_one with no waiter stores at most one permit. Each
 * notify_one with waiters releases one of them. An aborted wait leaves a later permit for the next
 * waiter.
 */
#include "async/notify.h"

#include <gtest/gtest.h>

#include "async/tests/loop.h"

namespace norvane::async {
namespace {

using testing::Loop;

TEST(Notify, StoresOnePermitWhenNobodyWaits) {
  Loop loop;
  Notify wakeup;
  wakeup.notify_one();
  // A permit is already stored, so this second call adds none.
  wakeup.notify_one();
  auto first = loop.spawn(wakeup.notified());
  auto second = loop.spawn(wakeup.notified());
  loop.settle();
  // Exactly one of the two waiters took the single stored permit; which one is not fixed.
  EXPECT_NE(first.is_finished(), second.is_finished()) << "exactly one permit was stored";
  wakeup.notify_one();
  loop.settle();
  EXPECT_TRUE(first.is_finished());
  EXPECT_TRUE(second.is_finished());
}

TEST(Notify, EachNotifyReleasesOneOfSeveralWaiters) {
  Loop loop;
  Notify wakeup;
  auto a = loop.spawn(wakeup.notified());
  auto b = loop.spawn(wakeup.notified());
  auto c = loop.spawn(wakeup.notified());
  loop.settle();
  wakeup.notify_one();
  wakeup.notify_one();
  loop.settle();
  // There are three waiters and two notifies, so the finished flags sum to 2 and one waiter stays
  // pending.
  EXPECT_EQ(a.is_finished() + b.is_finished() + c.is_finished(), 2);
}

TEST(Notify, AbortedWaitConsumesNothing) {
  Loop loop;
  Notify wakeup;
  auto waiting = loop.spawn(wakeup.notified());
  loop.settle();
  waiting.abort();
  loop.settle();
  EXPECT_TRUE(loop.take(waiting).is_cancelled());
  // No waiter is left after the abort, so this permit is stored instead of being handed to the
  // cancelled wait.
  wakeup.notify_one();
  auto next = loop.spawn(wakeup.notified());
  loop.settle();
  EXPECT_TRUE(next.is_finished()) << "the permit was kept for the next waiter";
}

}  // namespace
}  // namespace norvane::async
