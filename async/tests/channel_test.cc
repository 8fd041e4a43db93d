/*
 * Tests the bounded channel by what callers can see: ordering and waiting for room, closing when
 * the last sender or the receiver goes, and aborted sends and receives. Most tests drive tasks on
 * a hand-run Loop and call settle, so a task that has not finished is known to be waiting. The
 * many-senders test uses a Runtime with worker threads instead. drain and send_all are the shared
 * reader and writer bodies. The permit tests check that a reserved slot counts against capacity
 * until it is sent or dropped.
 */
#include "async/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "async/runtime.h"
#include "async/tests/loop.h"

namespace norvane::async {
namespace {

using testing::Loop;
using boost::asio::awaitable;

// Collects values until recv yields an empty optional, which the tests treat as the channel's end;
// the collected vector is the task's value.
awaitable<std::vector<int>> drain(Receiver<int> rx) {
  std::vector<int> got;
  for (;;) {
    auto v = co_await rx.recv();
    if (!v) break;
    got.push_back(*v);
  }
  co_return got;
}

// Stops at the first send that is not ok and yields false, so the task's value tells whether every
// value was delivered.
awaitable<bool> send_all(Sender<int> tx, std::vector<int> values) {
  for (int v : values) {
    auto sent = co_await tx.send(v);
    if (!sent.ok()) co_return false;
  }
  co_return true;
}

TEST(Channel, ClosesWhenLastSenderIsGoneAfterDeliveringEverything) {
  Loop loop;
  auto [tx, rx] = channel<int>(4);
  auto reader = loop.spawn(drain(std::move(rx)));
  // A copied sender is a second handle, and the test expects the channel to stay open while any
  // copy lives.
  Sender<int> second = tx;
  ASSERT_TRUE(tx.try_send(1).ok());
  ASSERT_TRUE(second.try_send(2).ok());
  // Dropping one of two senders must not end the reader: 1 and 2 are delivered, and the stream
  // stays open for the remaining sender.
  tx.reset();
  loop.settle();
  EXPECT_FALSE(reader.is_finished()) << "one sender is still there";
  ASSERT_TRUE(second.try_send(3).ok());
  second.reset();
  loop.settle();
  EXPECT_EQ(loop.take(reader).value(), (std::vector<int>{1, 2, 3}));
}

TEST(Channel, SendWaitsForRoomAndKeepsOrder) {
  Loop loop;
  auto [tx, rx] = channel<int>(1);
  // With capacity 1, the writer can queue only its first value before it has to wait for room.
  auto writer = loop.spawn(send_all(std::move(tx), {1, 2, 3, 4}));
  loop.settle();
  EXPECT_FALSE(writer.is_finished()) << "the writer must wait for room";
  auto reader = loop.spawn(drain(std::move(rx)));
  loop.settle();
  EXPECT_TRUE(loop.take(writer).value());
  EXPECT_EQ(loop.take(reader).value(), (std::vector<int>{1, 2, 3, 4}));
}

TEST(Channel, TrySendReportsFullThenClosed) {
  auto [tx, rx] = channel<int>(1);
  EXPECT_TRUE(tx.try_send(1).ok());
  auto full = tx.try_send(2);
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(message(full.error()), "no available capacity");
  // Assigning a default receiver replaces the live one, and senders are then expected to see the
  // channel closed even though a value was queued.
  rx = Receiver<int>();  // the receiver is gone; its queued value with it
  auto closed = tx.try_send(3);
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(message(closed.error()), "channel closed");
  EXPECT_TRUE(tx.is_closed());
}

TEST(Channel, ReceiverCloseRefusesSendsButDrainsQueue) {
  Loop loop;
  auto [tx, rx] = channel<int>(4);
  ASSERT_TRUE(tx.try_send(7).ok());
  rx.close();
  EXPECT_EQ(tx.try_send(8).error(), SendError::closed);
  EXPECT_EQ(*rx.try_recv(), 7);
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::closed);
  // run yields nullopt while the body still waits, so an engaged result holding an empty optional
  // means recv ended instead of blocking.
  auto end = loop.run(rx.recv());
  ASSERT_TRUE(end.has_value()) << "a closed, empty queue ends the wait";
  EXPECT_FALSE(end->has_value());
}

TEST(Channel, DroppingReceiverFailsWaitingSender) {
  Loop loop;
  auto [tx, rx] = channel<int>(1);
  ASSERT_TRUE(tx.try_send(1).ok());
  // The queue already holds 1, so sending 2 has to wait; dropping the receiver must then fail that
  // send, making send_all yield false.
  auto writer = loop.spawn(send_all(tx, {2}));
  loop.settle();
  ASSERT_FALSE(writer.is_finished());
  rx = Receiver<int>();
  loop.settle();
  EXPECT_FALSE(loop.take(writer).value());
}

TEST(Channel, AbortedReceiveLosesNothing) {
  Loop loop;
  auto [tx, rx] = channel<int>(2);
  auto waiting = loop.spawn(rx.recv());
  loop.settle();
  // Aborting the waiting receive must not take the value sent afterwards, and a later recv still
  // gets it.
  waiting.abort();
  loop.settle();
  EXPECT_TRUE(loop.take(waiting).is_cancelled());
  ASSERT_TRUE(tx.try_send(5).ok());
  EXPECT_EQ(*loop.run(rx.recv()), std::optional<int>(5));
}

TEST(Channel, AbortedSendQueuesNothing) {
  Loop loop;
  auto [tx, rx] = channel<int>(1);
  ASSERT_TRUE(tx.try_send(1).ok());
  auto writer = loop.spawn(tx.send(2));
  loop.settle();
  ASSERT_FALSE(writer.is_finished()) << "the writer must wait for room";
  writer.abort();
  loop.settle();
  EXPECT_TRUE(loop.take(writer).is_cancelled());
  // Only the value queued before the abort is there; the aborted 2 never entered the queue, so
  // room is left for 3.
  EXPECT_EQ(*rx.try_recv(), 1);
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::empty);
  EXPECT_TRUE(tx.try_send(3).ok());
  EXPECT_EQ(*rx.try_recv(), 3);
}

TEST(Channel, ManySendersOnWorkerThreadsDeliverEveryValueOnce) {
  Runtime runtime(4);
  auto [tx, rx] = channel<int>(8);
  // There are 8 senders with 500 values each, and sender s sends s*500 through s*500+499, so the
  // sorted result must be exactly 0 to 3999.
  constexpr int kSenders = 8, kEach = 500;
  std::vector<Task<bool>> writers;
  for (int s = 0; s < kSenders; ++s) {
    std::vector<int> values;
    for (int i = 0; i < kEach; ++i) values.push_back(s * kEach + i);
    writers.push_back(runtime.spawn(send_all(tx, std::move(values))));
  }
  // The original sender is dropped so that only the writers' copies keep the channel open, and
  // drain ends once they have all finished.
  tx.reset();
  auto got = runtime.block_on(drain(std::move(rx)));
  ASSERT_TRUE(got.ok());
  std::vector<int> values = got.value();
  std::sort(values.begin(), values.end());
  ASSERT_EQ(values.size(), std::size_t{kSenders * kEach});
  for (int i = 0; i < kSenders * kEach; ++i) ASSERT_EQ(values[i], i);
}


TEST(ChannelPermit, ReservedSlotCountsAgainstCapacityAndSendCannotFail) {
  auto [tx, rx] = channel<int>(2);
  auto first = tx.try_reserve();
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(tx.try_send(1).ok());
  // Capacity 2 is taken by the reserved slot and the queued 1, so another send and another
  // reservation both find the channel full.
  EXPECT_EQ(tx.try_send(2).error(), SendError::full) << "the permit holds the second slot";
  EXPECT_EQ(tx.try_reserve().error(), SendError::full);
  // Sending consumes the permit by move; its value follows the 1 that was queued before it.
  std::move(*first).send(9);
  EXPECT_EQ(*rx.try_recv(), 1);
  EXPECT_EQ(*rx.try_recv(), 9);
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::empty);
}

TEST(ChannelPermit, DroppingAPermitFreesItsSlotForAWaitingSender) {
  Loop loop;
  auto [tx, rx] = channel<int>(1);
  auto permit = tx.try_reserve();
  ASSERT_TRUE(permit.ok());
  auto writer = loop.spawn(send_all(tx, {4}));
  loop.settle();
  ASSERT_FALSE(writer.is_finished()) << "the only slot is reserved";
  { auto spent = std::move(*permit); }
  loop.settle();
  EXPECT_TRUE(loop.take(writer).value());
  EXPECT_EQ(*rx.try_recv(), 4);
}

TEST(ChannelPermit, QueueStaysOpenUntilAnOutstandingPermitIsResolved) {
  Loop loop;
  auto [tx, rx] = channel<int>(2);
  auto permit = tx.try_reserve();
  ASSERT_TRUE(permit.ok());
  tx.reset();  // the last sender is gone, but the permit may still deliver
  auto reader = loop.spawn(drain(std::move(rx)));
  loop.settle();
  // The reader must keep waiting while the permit is outstanding, even though no sender is left.
  EXPECT_FALSE(reader.is_finished());
  std::move(*permit).send(3);
  loop.settle();
  EXPECT_EQ(loop.take(reader).value(), (std::vector<int>{3}));
}

TEST(ChannelPermit, ReserveFailsOnAClosedQueueAndAPermitAfterCloseStillDelivers) {
  auto [tx, rx] = channel<int>(2);
  auto permit = tx.try_reserve();
  ASSERT_TRUE(permit.ok());
  // After close, new reservations are refused, but the permit taken earlier still delivers, and
  // the receiver then reports closed rather than empty.
  rx.close();
  EXPECT_EQ(tx.try_reserve().error(), SendError::closed);
  std::move(*permit).send(5);
  EXPECT_EQ(*rx.try_recv(), 5);
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::closed);
}

TEST(ChannelPermit, SendAfterTheReceiverIsGoneDropsTheValue) {
  auto [tx, rx] = channel<std::shared_ptr<int>>(1);
  auto permit = tx.try_reserve();
  ASSERT_TRUE(permit.ok());
  rx = Receiver<std::shared_ptr<int>>();
  auto value = std::make_shared<int>(1);
  std::move(*permit).send(value);
  // A use_count of 1 shows the channel kept no copy of the shared pointer once the receiver was
  // gone.
  EXPECT_EQ(value.use_count(), 1) << "the value was not kept anywhere";
}

}  // namespace
}  // namespace norvane::async
