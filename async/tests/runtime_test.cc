/*
 * Tests Runtime together with timeout. block_on drives a coroutine to its end and returns its
 * outcome, and spawn_blocking runs a plain function and reports its value or its exception.
 * timeout returns the body's value or Elapsed and passes failures and aborts straight through.
 * Receives that lose a race to a timer never lose a value, and leaving a Runtime's scope destroys
 * the frames of tasks still waiting.
 */
#include "async/runtime.h"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <chrono>
#include <optional>
#include <variant>
#include <stdexcept>
#include <string>

#include "async/channel.h"
#include "async/notify.h"
#include "async/oneshot.h"
#include "async/time.h"

namespace norvane::async {
namespace {

using boost::asio::awaitable;
using namespace std::chrono_literals;

TEST(Runtime, BlockOnRunsTaskToItsEnd) {
  Runtime runtime(2);
  auto body = []() -> awaitable<int> {
    co_await sleep_for(1ms);
    co_return 42;
  };
  auto outcome = runtime.block_on(body());
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.value(), 42);
}

TEST(Runtime, SpawnBlockingReturnsValueOrFailure) {
  Runtime runtime(2, 2);
  auto body = [&]() -> awaitable<std::string> {
    auto ok = co_await runtime.spawn_blocking([] { return 5; });
    // The throw comes back as an error value, not as an exception at the co_await, and its chain
    // gets the "task failed: " prefix.
    auto bad = co_await runtime.spawn_blocking([]() -> int { throw std::runtime_error("bad input"); });
    co_return std::to_string(ok.value()) + " / " + bad.error().chain();
  };
  auto outcome = runtime.block_on(body());
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.value(), "5 / task failed: bad input");
}

TEST(Runtime, TimeoutReturnsValueOrElapsed) {
  Runtime runtime(2);
  auto [tx, rx] = channel<int>(1);
  auto body = [&]() -> awaitable<std::string> {
    auto quick = co_await timeout(1h, []() -> awaitable<int> { co_return 3; }());
    // Nothing has been sent yet, so the receive waits and the 1ms bound ends it with Elapsed.
    auto never = co_await timeout(1ms, rx.recv());
    // The cancelled receive lost nothing: a later value is still delivered.
    (void)tx.try_send(8);
    auto later = co_await timeout(1h, rx.recv());
    // never is expected to fail and print "deadline has elapsed"; later holds recv's optional,
    // where -1 would only show up if the channel had closed.
    co_return std::to_string(*quick) + " " + (never.ok() ? "value" : message(never.error())) + " " +
        std::to_string(later->value_or(-1));
  };
  auto outcome = runtime.block_on(body());
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.value(), "3 deadline has elapsed 8");
}

TEST(Runtime, TimeoutPassesAFailureOnAtOnce) {
  Runtime runtime(2);
  auto failing = []() -> awaitable<void> {
    throw std::runtime_error("broken");
    co_return;
  };
  // The failure ends the race at once and reaches the block_on outcome as a failure, not as
  // Elapsed, though almost an hour is left.
  auto outcome = runtime.block_on(timeout(1h, failing()));
  ASSERT_TRUE(outcome.is_failed());
  EXPECT_EQ(outcome.error().chain(), "task failed: broken");
}

TEST(Runtime, AbortReachesTaskWaitingInsideTimeout) {
  Runtime runtime(2);
  auto [tx, rx] = channel<int>(1);
  auto task = runtime.spawn(timeout(1h, rx.recv()));
  // The abort comes right after spawn. The outer outcome is ok because join itself worked, while
  // its value is the task's own cancelled outcome.
  task.abort();
  auto outcome = runtime.block_on(task.join());
  ASSERT_TRUE(outcome.ok());
  EXPECT_TRUE(outcome.value().is_cancelled());
}

// Races every receive against a very short timer, through both timeout() and asio's `||`.
awaitable<int> count_with_tiny_timeouts(Receiver<int>& rx) {
  using namespace boost::asio::experimental::awaitable_operators;
  int received = 0;
  for (int round = 0;; ++round) {
    // Bounds cycle through 0 to 6 microseconds, so some rounds lose the race to the timer and
    // others win it.
    auto bound = std::chrono::microseconds(round % 7);
    std::optional<int> value;
    if (round % 2 == 0) {
      auto got = co_await timeout(bound, rx.recv());
      if (!got.ok()) continue;  // the race was lost to the timer; nothing may be lost with it
      value = *got;
    } else {
      auto got = co_await (rx.recv() || sleep_for(bound));
      // Index 1 means the sleep finished first and the receive was cancelled.
      if (got.index() == 1) continue;
      value = std::get<0>(got);
    }
    // An empty value means the channel closed, which happens after the producer sent everything
    // and dropped its sender.
    if (!value) co_return received;
    ++received;
  }
}

TEST(Runtime, ReceiveLosingARaceNeverLosesTheValue) {
  Runtime runtime(4);
  auto [tx, rx] = channel<int>(2);
  // Counting all 3000 values across racing rounds shows that no receive cancelled by a timer took
  // a value with it.
  constexpr int kValues = 3000;
  auto producer = [](Sender<int> tx) -> awaitable<void> {
    for (int i = 0; i < kValues; ++i) {
      auto sent = co_await tx.send(i);
      // A failed send means the receiver is gone, so the producer stops.
      if (!sent.ok()) co_return;
    }
  };
  // The producer's handle is discarded; the count below needs the task to keep running anyway.
  runtime.spawn(producer(std::move(tx)));
  auto outcome = runtime.block_on(count_with_tiny_timeouts(rx));
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.value(), kValues);
}

// probe is held only so that its release can be observed: its channel closes when this frame is
// destroyed.
awaitable<void> wait_on_own_signal([[maybe_unused]] Sender<int> probe, OneshotSender<> started) {
  Notify never;  // nobody else can reach it: only stopping the runtime ends this wait
  (void)started.send();
  co_await never.notified();
}

TEST(Runtime, StoppingDestroysTasksStillWaiting) {
  auto [probe, probe_rx] = channel<int>(1);
  {
    Runtime runtime(2);
    auto [started, started_rx] = oneshot();
    runtime.spawn(wait_on_own_signal(std::move(probe), std::move(started)));
    // Waiting for started ensures the task has reached the wait on never before the runtime leaves
    // scope.
    ASSERT_TRUE(runtime.block_on(started_rx.recv()).ok());
  }
  // Closed only if leaving the runtime's scope destroyed the suspended frame and with it probe.
  EXPECT_EQ(probe_rx.try_recv().error(), TryRecvError::closed) << "the task's frame was destroyed";
}

}  // namespace
}  // namespace norvane::async
