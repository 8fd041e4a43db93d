/*
 * Tests the task handles returned by Loop::spawn. The outcome from take reports a value, a failure
 * with its error chain, or a cancellation. Abort works before the first run and does nothing after
 * the end, and a second join fails with "task was already joined". By join time a cancelled task's
 * frame and everything it held are released. A discarded handle leaves the task to run to
 * completion.
 */
#include "async/task.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "async/channel.h"
#include "async/oneshot.h"
#include "async/tests/loop.h"

namespace norvane::async {
namespace {

using testing::Loop;
using boost::asio::awaitable;

awaitable<int> returns_seven() { co_return 7; }
awaitable<int> throws_boom() {
  throw std::runtime_error("boom");
  co_return 0;
}
// Ends only when a value is sent, or with -1 once the sender is gone; the tests keep tx alive, so
// only an abort ends it.
awaitable<int> waits_forever(OneshotReceiver<int> rx) {
  auto v = co_await rx.recv();
  co_return v.value_or(-1);
}

struct OutcomeCase {
  const char* name;
  // The body takes the receiver so that the waiting case can be given one; the other cases ignore
  // it.
  std::function<awaitable<int>(OneshotReceiver<int>)> body;
  bool abort;
  TaskOutcome<int>::Kind kind;
  std::string error;  // the chain, when not completed
};

TEST(Task, ReportsValueFailureOrCancellation) {
  const OutcomeCase cases[] = {
      {"value", [](auto) { return returns_seven(); }, false, TaskOutcome<int>::Kind::completed, ""},
      {"exception", [](auto) { return throws_boom(); }, false, TaskOutcome<int>::Kind::failed,
       "task failed: boom"},
      {"aborted while waiting", waits_forever, true, TaskOutcome<int>::Kind::cancelled,
       "task was cancelled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loop loop;
    auto [tx, rx] = oneshot<int>();
    // tx lives until this iteration ends, so waits_forever cannot end by itself.
    auto task = loop.spawn(c.body(std::move(rx)));
    loop.settle();
    // The abort comes after the first settle, when the task is suspended in recv.
    if (c.abort) task.abort();
    loop.settle();
    auto outcome = loop.take(task);
    EXPECT_EQ(outcome.kind(), c.kind);
    if (outcome.ok()) {
      EXPECT_EQ(outcome.value(), 7);
    } else {
      EXPECT_EQ(outcome.error().chain(), c.error);
    }
  }
}

TEST(Task, AbortBeforeTheTaskRunsCancelsIt) {
  Loop loop;
  auto [tx, rx] = oneshot<int>();
  auto task = loop.spawn(waits_forever(std::move(rx)));
  // Aborted before any settle, so the task is cancelled before its body ever ran.
  task.abort();
  loop.settle();
  EXPECT_TRUE(loop.take(task).is_cancelled());
}

TEST(Task, AbortAfterTheEndIsHarmless) {
  Loop loop;
  auto task = loop.spawn(returns_seven());
  loop.settle();
  // The task already finished with 7, so this abort changes nothing.
  task.abort();
  loop.settle();
  auto outcome = loop.take(task);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.value(), 7);
}

TEST(Task, OnlyTheFirstJoinGetsTheOutcome) {
  Loop loop;
  auto task = loop.spawn(returns_seven());
  loop.settle();
  EXPECT_EQ(loop.take(task).value(), 7);
  // The first take already consumed the outcome, so this one reports a failure instead of a value.
  auto again = loop.take(task);
  ASSERT_TRUE(again.is_failed());
  EXPECT_EQ(again.error().chain(), "task was already joined");
}

awaitable<void> hold_sender([[maybe_unused]] Sender<int> tx, OneshotReceiver<int> until) { co_await until.recv(); }

TEST(Task, JoinSeesTheTaskResourcesReleased) {
  Loop loop;
  auto [tx, rx] = channel<int>(1);
  auto [stop, until] = oneshot<int>();
  auto task = loop.spawn(hold_sender(std::move(tx), std::move(until)));
  loop.settle();
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::empty);
  task.abort();
  loop.settle();
  EXPECT_TRUE(loop.take(task).is_cancelled());
  // Closed means the Sender argument in the aborted frame was destroyed before join returned.
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::closed) << "the task's sender is gone";
}

awaitable<void> deliver(OneshotSender<int> tx) {
  (void)tx.send(1);
  co_return;
}

TEST(Task, DroppedHandleDetachesTheTask) {
  Loop loop;
  auto [tx, rx] = oneshot<int>();
  // The handle is discarded at once, yet the settle still runs deliver to its end.
  loop.spawn(deliver(std::move(tx)));
  loop.settle();
  EXPECT_EQ(*rx.try_recv(), 1);
}

}  // namespace
}  // namespace norvane::async
