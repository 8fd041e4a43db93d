#include "macos/ui_bridge.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "async/task.h"
#include "macos/ipc_line.h"
#include "macos/tests/pipe.h"

namespace norvane::macos {
namespace {

using namespace std::chrono_literals;
using Stream = boost::asio::posix::stream_descriptor;
using testing::Pipe;

struct Context {
  boost::asio::io_context io;
  bool run_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + 60s;  // a bound for loaded machines, not a wait
    while (!done() && std::chrono::steady_clock::now() < deadline) io.run_one_for(10ms);
    return done();
  }
  Status result(async::Task<Status>& task) {
    std::optional<async::TaskOutcome<Status>> outcome;
    auto join = [&]() -> boost::asio::awaitable<void> { outcome = co_await task.join(); };
    async::spawn(io.get_executor(), join());
    run_until([&] { return outcome.has_value(); });
    if (!outcome || !outcome->ok()) return Unexpected(Error("task did not complete"));
    return outcome->value();
  }
};

DispatcherStore regular_store() {
  auto store = DispatcherStore::create();
  auto s = desktop::AppSnapshot::initial();
  s.lifecycle = desktop::Lifecycle::regular;
  s.session = desktop::SessionMode::signed_in_as("ada@example.com", desktop::BackupMode::local);
  s.local = desktop::StatusLine::of(desktop::StatusKind::local_index_complete);
  store.apply_worker({0, s});
  return store;
}

TEST(CommandReader, HandsEachLineToTheDispatcherUntilQuitOrTheFirstBadLine) {
  ::signal(SIGPIPE, SIG_IGN);
  struct Case {
    std::string name;
    std::string input;
    std::uint64_t admitted;
    std::optional<std::string> failure;  // the start of the chain
    std::optional<std::size_t> refused_after = {};  // bytes the reader takes before it refuses
  };
  std::vector<Case> cases{
      {"crlf and lf alike, nothing after quit",
       "{\"command\":\"scan\"}\r\n{\"command\":\"logout\"}\n{\"command\":\"quit\"}\n{\"command\":\"login\"}\n", 2,
       {}},
      {"quit as a last line without lf", "{\"command\":\"quit\"}", 0, {}},
      {"end of input", "{\"command\":\"scan\"}", 1, "native UI exited before services stopped"},
      {"nothing at all", "", 0, "native UI exited before services stopped"},
      {"empty line", "\n{\"command\":\"quit\"}\n", 0, "invalid native UI command: "},
      {"spaces", "   \n", 0, "invalid native UI command: "},
      {"unknown field", "{\"command\":\"scan\",\"number\":1}\n", 0, "invalid native UI command: "},
      {"not utf-8", "{\"command\":\"\xff\"}\n", 0, "IPC message is not UTF-8"},
      {"no line feed for ever", std::string(kMaxLineBytes + 1, ' '), 0, "IPC message is too large", kMaxLineBytes},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Context cx;
    Pipe pipe;
    auto store = regular_store();
    auto [tx, rx] = async::channel<WorkerRequest>(kRequestQueueCapacity);
    auto [shutdown_tx, shutdown_rx] = async::oneshot();
    auto task = async::spawn(cx.io.get_executor(), command_reader(Stream(cx.io, pipe.release(0)), store, std::move(tx),
                                                                  std::move(shutdown_tx)));
    std::thread writer([&] { pipe.write_all(c.input, c.refused_after); });
    auto result = cx.result(task);
    writer.join();
    if (c.failure) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().chain().substr(0, c.failure->size()), *c.failure);
    } else {
      EXPECT_TRUE(result.ok()) << result.error().chain();
      EXPECT_EQ(store.snapshot()->lifecycle, desktop::Lifecycle::quitting);
    }
    EXPECT_EQ(store.state().sequence, c.admitted);
    EXPECT_TRUE(shutdown_rx.try_recv().ok()) << "every end stops the service";
    std::uint64_t queued = 0;
    while (rx.try_recv().ok()) ++queued;
    EXPECT_EQ(queued, c.admitted);
    EXPECT_EQ(rx.try_recv().error(), async::TryRecvError::closed);
  }
}

// The lines a snapshot writer wrote, by their revisions.
std::vector<std::uint64_t> revisions(const std::string& lines) {
  std::vector<std::uint64_t> out;
  std::size_t start = 0;
  for (std::size_t lf; (lf = lines.find('\n', start)) != std::string::npos; start = lf + 1) {
    auto snapshot = desktop::read_app_snapshot_text(std::string_view(lines).substr(start, lf - start));
    EXPECT_TRUE(snapshot.ok());
    if (snapshot) out.push_back(snapshot->revision);
  }
  EXPECT_EQ(start, lines.size()) << "whole lines only";
  return out;
}

struct Writer {
  explicit Writer(std::chrono::steady_clock::duration bound = 5s) {
    auto [done_tx, done_rx] = async::oneshot();
    completion = std::move(done_tx);
    task = async::spawn(cx.io.get_executor(),
                        snapshot_writer(Stream(cx.io, pipe.release(1)), store, std::move(done_rx), bound));
  }
  void publish(std::string text) {
    RequestSender none;
    (void)store.accept(PublishNotification{desktop::NotificationKind::action_failed(std::move(text))}, none);
  }
  void settle() {
    cx.io.restart();
    cx.io.poll();
  }

  Context cx;
  Pipe pipe;
  DispatcherStore store = DispatcherStore::create();
  async::OneshotSender<> completion;
  async::Task<Status> task;
};

TEST(SnapshotWriter, WritesTheNewestOnEachPublicationAndTheFinalOneOnlyIfNew) {
  Writer w;
  w.settle();
  EXPECT_EQ(revisions(*w.pipe.take()), std::vector<std::uint64_t>{0});
  w.publish("a");
  w.settle();
  w.publish("b");
  w.publish("c");
  w.settle();
  EXPECT_EQ(revisions(*w.pipe.take()), (std::vector<std::uint64_t>{1, 3}));

  (void)w.completion.send();
  auto result = w.cx.result(w.task);
  EXPECT_TRUE(result.ok()) << result.error().chain();
  EXPECT_EQ(w.pipe.take(), std::nullopt) << "no final line, and the interface's input is closed";
}

TEST(SnapshotWriter, APublicationBesideTheCompletionIsWrittenOnce) {
  Writer w;
  w.settle();
  (void)w.pipe.take();
  w.publish("last");
  (void)w.completion.send();
  auto result = w.cx.result(w.task);
  EXPECT_TRUE(result.ok()) << result.error().chain();
  EXPECT_EQ(revisions(*w.pipe.take()), std::vector<std::uint64_t>{1});
}

TEST(SnapshotWriter, ACompletionDroppedUnsentIsAFailure) {
  Writer w;
  w.settle();
  w.completion = async::OneshotSender<>();
  auto result = w.cx.result(w.task);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().chain(), "application service completion disconnected");
}

TEST(SnapshotWriter, AnInterfaceThatStoppedReadingCannotHoldUpTheStop) {
  Writer w(200ms);
  ASSERT_GT(::fcntl(w.pipe.fds[0], F_SETPIPE_SZ, 4096), 0);
  std::string big(8192, 'x');  // one line more than the pipe holds
  for (int i = 0; i < 3; ++i) {
    w.publish(big + std::to_string(i));
    w.settle();
  }
  EXPECT_FALSE(w.task.is_finished()) << "while the service runs, the writer waits";

  auto started = std::chrono::steady_clock::now();
  (void)w.completion.send();
  auto result = w.cx.result(w.task);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().chain(), "native UI disconnected: write timed out");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(SnapshotWriter, AGoneInterfaceIsDisconnected) {
  ::signal(SIGPIPE, SIG_IGN);
  Writer w;
  ::close(w.pipe.release(0));
  auto result = w.cx.result(w.task);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().chain(), "native UI disconnected: Broken pipe (os error 32)");
}

TEST(LaunchUi, TheInterfaceBesideTheServiceGetsTheBuildAndItsOptions) {
  EXPECT_EQ(build_commit().size(), 40U);
  EXPECT_EQ(build_commit().find_first_not_of("0123456789abcdef"), std::string_view::npos);
  auto command = ui_command("/opt/norvane", true, false);
  EXPECT_EQ(command.program, "/opt/norvane/norvane-ui");
  EXPECT_EQ(command.args, (std::vector<std::string>{"--service", "--build-commit", std::string(build_commit()),
                                                    "--show-window"}));
  EXPECT_EQ(ui_command("/b", false, true).args.back(), "--register-login");

  auto missing = launch_ui("/nonexistent", false, true);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "could not start native UI at /nonexistent/norvane-ui");
}

}  // namespace
}  // namespace norvane::macos
