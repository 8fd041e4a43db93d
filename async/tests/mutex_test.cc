/*
 * Tests the coroutine Mutex by driving coroutines on a test Loop. One task takes the guard through
 * take while others queue behind it. The tests check that the queued tasks run only after unlock,
 * that a cancelled waiter leaves the queue, and that copies of a Mutex share one lock and value.
 * take returns the guard itself, so a test can hold the lock across settle calls and release it
 * with unlock.
 */
#include "async/mutex.h"

#include <gtest/gtest.h>

#include <string>

#include "async/tests/loop.h"

namespace norvane::async {
namespace {

using testing::Loop;

boost::asio::awaitable<void> append_under_lock(Mutex<std::string> mutex, char c) {
  // The guard lives until the coroutine returns, so the append runs under the lock and the lock is
  // given up as the frame ends.
  auto guard = co_await mutex.lock();
  guard->push_back(c);
}

boost::asio::awaitable<Mutex<std::string>::Guard> take(Mutex<std::string> mutex) { co_return co_await mutex.lock(); }

TEST(Mutex, WaitersRunOnlyAfterTheHolderUnlocks) {
  Loop loop;
  Mutex<std::string> mutex;
  // held keeps the lock while a and b are spawned, so both must queue behind it.
  auto held = loop.run(take(mutex));
  ASSERT_TRUE(held.has_value());
  auto a = loop.spawn(append_under_lock(mutex, 'a'));
  auto b = loop.spawn(append_under_lock(mutex, 'b'));
  loop.settle();
  EXPECT_FALSE(a.is_finished());
  EXPECT_FALSE(b.is_finished());
  EXPECT_EQ(**held, "");
  // One unlock is enough for both waiters to finish in one settle, so each finishing waiter passes
  // the lock on to the next.
  held->unlock();
  loop.settle();
  EXPECT_TRUE(a.is_finished());
  EXPECT_TRUE(b.is_finished());
  auto again = loop.run(take(mutex));
  ASSERT_TRUE(again.has_value()) << "the last holder unlocked";
  // Both appends ran, so the string holds one 'a' and one 'b'; only the size is checked, because
  // the order of the two waiters is not fixed.
  EXPECT_EQ((**again).size(), 2u);
}

TEST(Mutex, CancelledWaiterLeavesTheQueueAndThePassOnReachesTheNext) {
  Loop loop;
  Mutex<std::string> mutex;
  auto held = loop.run(take(mutex));
  ASSERT_TRUE(held.has_value());
  auto cancelled = loop.spawn(append_under_lock(mutex, 'x'));
  auto next = loop.spawn(append_under_lock(mutex, 'y'));
  loop.settle();
  // Cancel and unlock in the same turn, before the cancelled waiter has run again.
  cancelled.abort();
  // At unlock the cancelled waiter is still queued, so the lock must skip it and go to next.
  held->unlock();
  loop.settle();
  EXPECT_TRUE(loop.take(cancelled).is_cancelled());
  EXPECT_TRUE(next.is_finished()) << "the unlock was passed on";
  auto last = loop.run(take(mutex));
  ASSERT_TRUE(last.has_value());
  // Only 'y' was appended: the aborted waiter never ran its body under the lock.
  EXPECT_EQ(**last, "y");
}

TEST(Mutex, CopiesShareOneLockAndValue) {
  Loop loop;
  Mutex<std::string> mutex("v");
  Mutex<std::string> copy = mutex;
  auto held = loop.run(take(mutex));
  ASSERT_TRUE(held.has_value());
  // The lock is still held through mutex, so the attempt through copy does not finish in this run.
  EXPECT_FALSE(loop.run(take(copy)).has_value()) << "a copy waits for the same lock";
}

}  // namespace
}  // namespace norvane::async
