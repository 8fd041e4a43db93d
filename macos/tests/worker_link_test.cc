#include "macos/worker_link.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "async/tests/loop.h"
#include "macos/tests/pipe.h"

namespace norvane::macos {
namespace {

using async::testing::Loop;
using testing::Pipe;

WorkerBootstrap bootstrap() {
  WorkerBootstrap b;
  b.paths = Paths{"/home/u", "/home/u/s/state.json", "/home/u/s/norvane.log", "/opt/skills", true, "/bin"};
  b.api_url = "https://api.test";
  b.runtime = Config{std::nullopt, 17001, 17002};
  return b;
}

// The task's own result; a task that did not complete is a failure of the test.
Status finished(Loop& loop, async::Task<Status>& task) {
  auto outcome = loop.take(task);
  if (!outcome.ok()) return Unexpected(Error("task did not complete", outcome.error()));
  return std::move(outcome).value();
}

std::string update_line(std::uint64_t processed, desktop::Lifecycle lifecycle, std::uint64_t revision) {
  auto snapshot = desktop::AppSnapshot::initial();
  snapshot.lifecycle = lifecycle;
  snapshot.revision = revision;
  std::string out;
  EXPECT_TRUE(append_json(out, WorkerUpdate{processed, snapshot}).ok());
  return out + "\n";
}

TEST(RequestWriter, BootstrapFirstThenRequestsInQueueOrderThenEnd) {
  Loop loop;
  Pipe pipe;
  auto [tx, rx] = async::channel<WorkerRequest>(kRequestQueueCapacity);
  ASSERT_TRUE(tx.try_send(WorkerRequest{1, Scan{}}).ok());
  ASSERT_TRUE(tx.try_send(WorkerRequest{2, OpenChat{"c"}}).ok());
  auto task = loop.spawn(request_writer(boost::asio::posix::stream_descriptor(loop.executor(), pipe.release(1)),
                                        bootstrap(), std::move(rx)));
  loop.settle();
  ASSERT_TRUE(tx.try_send(WorkerRequest{3, Quit{}}).ok());
  tx.reset();
  auto outcome = finished(loop, task);
  ASSERT_TRUE(outcome.ok());

  std::string expected;
  ASSERT_TRUE(append_json(expected, bootstrap()).ok());
  expected += "\n";
  for (auto request : {WorkerRequest{1, Scan{}}, WorkerRequest{2, OpenChat{"c"}}, WorkerRequest{3, Quit{}}}) {
    append_json(expected, request);
    expected += "\n";
  }
  EXPECT_EQ(pipe.take(), expected);  // ends: the writer closed the worker's input
}

TEST(RequestWriter, AGoneWorkerIsDisconnected) {
  ::signal(SIGPIPE, SIG_IGN);
  Loop loop;
  Pipe pipe;
  ::close(pipe.release(0));
  auto [tx, rx] = async::channel<WorkerRequest>(kRequestQueueCapacity);
  auto task = loop.spawn(request_writer(boost::asio::posix::stream_descriptor(loop.executor(), pipe.release(1)),
                                        bootstrap(), std::move(rx)));
  auto outcome = finished(loop, task);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().chain(), "worker disconnected: Broken pipe (os error 32)");
}

TEST(UpdateReader, EndsByWhatTheWorkerSentLast) {
  using desktop::Lifecycle;
  struct Case {
    std::string name;
    std::string input;
    std::optional<std::string> failure;  // the start of the failure's chain
  };
  std::vector<Case> cases{
      {"nothing", "", "worker disconnected"},
      {"regular then end", update_line(0, Lifecycle::regular, 1), "worker disconnected"},
      {"quitting then end", update_line(0, Lifecycle::regular, 1) + update_line(3, Lifecycle::quitting, 2), {}},
      {"quitting then more", update_line(3, Lifecycle::quitting, 2) + update_line(3, Lifecycle::regular, 3),
       "worker disconnected"},
      {"not an update", update_line(0, Lifecycle::regular, 1) + "{\"processed\":1}\n" +
                            update_line(3, Lifecycle::quitting, 2),
       "worker update is invalid: "},
      {"cut off", update_line(0, Lifecycle::quitting, 1) + "{\"processed\"", "IPC message is too large"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loop loop;
    Pipe pipe;
    pipe.write_all(c.input);
    auto store = DispatcherStore::create();
    auto task =
        loop.spawn(update_reader(boost::asio::posix::stream_descriptor(loop.executor(), pipe.release(0)), store));
    auto outcome = finished(loop, task);
    if (c.failure) {
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.error().chain().substr(0, c.failure->size()), *c.failure);
    } else {
      EXPECT_TRUE(outcome.ok()) << outcome.error().chain();
      EXPECT_EQ(store.state().processed, 3U);
    }
  }
}

}  // namespace
}  // namespace norvane::macos
