/*
 * Tests Semaphore. acquire waits for a permit, while try_acquire takes one or returns empty. A
 * Permit gives its permit back on release or when it is destroyed. A released permit goes straight
 * to a queued waiter, and a cancelled waiter leaves the queue without taking one. Waiters whose
 * context was destroyed are not woken later.
 */
#include "async/semaphore.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "async/tests/loop.h"

namespace norvane::async {
namespace {

using testing::Loop;

boost::asio::awaitable<Semaphore::Permit> take(Semaphore& semaphore) { co_return co_await semaphore.acquire(); }

TEST(Semaphore, HandsOutAtMostItsPermitsAndWakesAWaiterOnRelease) {
  Loop loop;
  Semaphore semaphore(2);
  auto first = loop.run(take(semaphore));
  auto second = loop.run(take(semaphore));
  // The two permits are both out now, so none remains.
  ASSERT_TRUE(first && second);
  EXPECT_EQ(semaphore.available(), 0u);
  EXPECT_FALSE(semaphore.try_acquire().has_value());

  auto third = loop.spawn(take(semaphore));
  loop.settle();
  EXPECT_FALSE(third.is_finished()) << "no permit is free";
  first->release();
  loop.settle();
  ASSERT_TRUE(third.is_finished());
  {
    auto outcome = loop.take(third);
    ASSERT_TRUE(outcome.ok());
    // The count is 0, not 1: the permit moved from first to the waiter instead of going back. The
    // waiter's Permit stays alive inside outcome until this block ends.
    EXPECT_EQ(semaphore.available(), 0u) << "the released permit went to the waiter";
  }
  // Resetting second destroys its Permit, and outcome's Permit was destroyed at the block's end,
  // so both permits are back.
  second.reset();
  EXPECT_EQ(semaphore.available(), 2u) << "dropped permits are given back";
}

TEST(Semaphore, ACancelledWaitLeavesTheQueueAndTakesNothing) {
  Loop loop;
  Semaphore semaphore(1);
  auto held = semaphore.try_acquire();
  ASSERT_TRUE(held.has_value());
  auto gives_up = loop.spawn(take(semaphore));
  auto stays = loop.spawn(take(semaphore));
  loop.settle();
  gives_up.abort();
  loop.settle();
  EXPECT_TRUE(loop.take(gives_up).is_cancelled());

  // gives_up is already cancelled, so this release can only hand the permit to stays.
  held.reset();
  loop.settle();
  ASSERT_TRUE(stays.is_finished()) << "the permit was not handed to the waiter that gave up";
  ASSERT_TRUE(loop.take(stays).ok());
  // The Permit of stays lived only in the temporary outcome of take, so it has already been given
  // back.
  EXPECT_EQ(semaphore.available(), 1u);
}

TEST(Semaphore, WaitersLeftAtShutdownAreDroppedWithTheirContext) {
  Semaphore semaphore(1);
  auto held = semaphore.try_acquire();
  {
    Loop loop;
    auto waiting = loop.spawn(take(semaphore));
    loop.settle();
    EXPECT_FALSE(waiting.is_finished());
  }  // the context goes first; its waiter must neither leak nor be woken later
  // The loop and its waiter are gone, so the released permit must find no waiter and return to the
  // count.
  held.reset();
  EXPECT_EQ(semaphore.available(), 1u);
}

}  // namespace
}  // namespace norvane::async
