/*
 * Tests first_of, which waits on several awaitables at once and ends when one completes. Its
 * result gives the index of the winner as first and an optional for each wait through get<i>().
 * Waits that were cancelled consume nothing, and waits that were already done are all reported. A
 * failure of a wait is rethrown, and aborting the choice cancels every wait.
 */
#include "async/select.h"

#include <gtest/gtest.h>

#include <optional>
#include <variant>

#include "async/channel.h"
#include "async/notify.h"
#include "async/oneshot.h"
#include "async/tests/loop.h"

namespace norvane::async {
namespace {

using boost::asio::awaitable;
using testing::Loop;

TEST(FirstOf, EndsWithTheWaitThatCompletesAndLeavesTheOthersUntouched) {
  Loop loop;
  auto [tx, rx] = channel<int>(4);
  Notify wakeup;
  auto [stop_tx, stop_rx] = oneshot();
  // Nothing is ready at first: no value queued, no notify and no signal sent.
  auto choice = loop.spawn(first_of(rx.recv(), wakeup.notified(), stop_rx.recv()));
  loop.settle();
  EXPECT_FALSE(choice.is_finished());
  wakeup.notify_one();
  loop.settle();
  auto got = loop.take(choice).value();
  // Index 1 is the notified() wait, the only one woken.
  EXPECT_EQ(got.first, 1u);
  EXPECT_TRUE(got.get<1>().has_value());
  EXPECT_FALSE(got.get<0>().has_value());
  EXPECT_FALSE(got.get<2>().has_value());
  // The cancelled waits consumed nothing: a value sent now is still there, the signal still comes.
  ASSERT_TRUE(tx.try_send(7).ok());
  EXPECT_EQ(*rx.try_recv(), 7);
  ASSERT_TRUE(stop_tx.send().ok());
  EXPECT_TRUE(stop_rx.try_recv().ok());
}

TEST(FirstOf, ReportsEveryWaitThatWasAlreadyDoneSoNoTakenValueIsLost) {
  Loop loop;
  auto [a_tx, a_rx] = channel<int>(1);
  auto [b_tx, b_rx] = channel<int>(1);
  ASSERT_TRUE(a_tx.try_send(1).ok());
  ASSERT_TRUE(b_tx.try_send(2).ok());
  // Both values are already queued, so both receives may be done by the time first_of returns; the
  // test allows either one or both to be reported.
  auto got = loop.run(first_of(a_rx.recv(), b_rx.recv()));
  ASSERT_TRUE(got.has_value());
  // Each wait either delivered its value here or left it in its queue.
  auto left = [](Receiver<int>& rx) { return rx.try_recv().ok(); };
  // The != works as an exclusive or: each value is either reported in the result or still queued,
  // never both and never neither.
  EXPECT_TRUE(got->get<0>().has_value() != left(a_rx));
  EXPECT_TRUE(got->get<1>().has_value() != left(b_rx));
  EXPECT_TRUE(got->get<0>().has_value() || got->get<1>().has_value());
}

awaitable<int> fails_with_error() {
  throw std::runtime_error("broken");
  co_return 0;
}

TEST(FirstOf, RethrowsAFailureOfAWait) {
  Loop loop;
  Notify never;
  // never is never notified, so only the failing wait can end the choice.
  auto choice = loop.spawn(first_of(never.notified(), fails_with_error()));
  loop.settle();
  EXPECT_TRUE(loop.take(choice).is_failed());
}

TEST(FirstOf, CancellingTheChoiceCancelsEveryWait) {
  Loop loop;
  auto [tx, rx] = channel<int>(1);
  Notify wakeup;
  auto choice = loop.spawn(first_of(rx.recv(), wakeup.notified()));
  loop.settle();
  choice.abort();
  loop.settle();
  EXPECT_TRUE(loop.take(choice).is_cancelled());
  // Sent after the cancellation, the value stays in the channel; the cancelled receive did not
  // take it.
  ASSERT_TRUE(tx.try_send(3).ok());
  EXPECT_EQ(*rx.try_recv(), 3);
}

}  // namespace
}  // namespace norvane::async
