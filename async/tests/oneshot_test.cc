/*
 * Tests the single-value oneshot channel. recv yields the sent value, or nullopt once the sender
 * is released unsent. try_recv reports empty, closed or the value, and send fails once the
 * receiver is gone. Aborting a pending recv leaves the channel usable. oneshot() with no type
 * argument makes a signal whose send takes no value.
 */
#include "async/oneshot.h"

#include <gtest/gtest.h>

#include <string>

#include "async/tests/loop.h"

namespace norvane::async {
namespace {

using testing::Loop;

TEST(Oneshot, WaitingReceiverGetsTheValue) {
  Loop loop;
  auto [tx, rx] = oneshot<std::string>();
  auto waiting = loop.spawn(rx.recv());
  loop.settle();
  ASSERT_FALSE(waiting.is_finished());
  ASSERT_TRUE(tx.send("done").ok());
  loop.settle();
  EXPECT_EQ(loop.take(waiting).value(), std::optional<std::string>("done"));
}

TEST(Oneshot, SenderReleasedUnsentIsSeenAsClosed) {
  Loop loop;
  auto [tx, rx] = oneshot();
  auto waiting = loop.spawn(rx.recv());
  loop.settle();
  ASSERT_FALSE(waiting.is_finished());
  // Releasing the sender unsent ends the pending wait with nullopt instead of leaving it waiting.
  tx.reset();
  loop.settle();
  EXPECT_EQ(loop.take(waiting).value(), std::nullopt);
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::closed);
}

TEST(Oneshot, TryRecvSeesEmptyThenValue) {
  auto [tx, rx] = oneshot<int>();
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::empty);
  ASSERT_TRUE(tx.send(3).ok());
  EXPECT_EQ(*rx.try_recv(), 3);
}

TEST(Oneshot, SendFailsWhenReceiverIsGone) {
  auto [tx, rx] = oneshot<int>();
  // Assigning a default-constructed receiver drops the original one, which the sender then sees as
  // closed.
  rx = OneshotReceiver<int>();
  EXPECT_TRUE(tx.is_closed());
  EXPECT_EQ(tx.send(1).error(), SendError::closed);
}

TEST(Oneshot, AbortedWaitLeavesTheSignalUsable) {
  Loop loop;
  auto [tx, rx] = oneshot();
  auto waiting = loop.spawn(rx.recv());
  loop.settle();
  waiting.abort();
  loop.settle();
  EXPECT_TRUE(loop.take(waiting).is_cancelled());
  ASSERT_TRUE(tx.send().ok());
  // got is the Loop's optional for "finished"; *got is recv's own optional, which holds the
  // signal's value.
  auto got = loop.run(rx.recv());
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->has_value());
}

}  // namespace
}  // namespace norvane::async
