#include "macos/supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "async/task.h"
#include "common/tests/temporary_directory.h"

namespace norvane::macos {
namespace {

using namespace std::chrono_literals;
using desktop::Lifecycle;
using desktop::StatusKind;

std::string quitting_update() {
  auto snapshot = desktop::AppSnapshot::initial();
  snapshot.lifecycle = Lifecycle::quitting;
  std::string out;
  EXPECT_TRUE(append_json(out, WorkerUpdate{0, snapshot}).ok());
  return out;
}

WorkerBootstrap bootstrap(const std::filesystem::path& log) {
  WorkerBootstrap b;
  b.paths = Paths{"/home/u", "/home/u/s/state.json", log, "/opt/skills", true, "/bin"};
  b.api_url = "https://api.test";
  return b;
}

// The parent's side of one supervision, with a shell script as the worker. The script's standard
// error, and that of everything it starts, is a pipe we hold the reading end of: it reads the end
// only once the whole group is gone.
class Supervised {
 public:
  Supervised(std::string script, std::chrono::steady_clock::duration bound = 5s, std::string program = "/bin/sh",
             std::optional<std::filesystem::path> log = std::nullopt) {
    // As the service's main does: a write to a worker that died is a failed write, not a signal.
    ::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    group_output_ = fds[0];
    auto command = worker_command();
    command.program = std::move(program);
    command.args = {"-c", std::move(script)};
    command.stderr_mode = async::OutputMode::fd;
    command.stderr_fd = fds[1];
    auto [tx, rx] = async::channel<WorkerRequest>(kRequestQueueCapacity);
    requests_ = std::move(tx);
    auto [shutdown_tx, shutdown_rx] = async::oneshot();
    shutdown_ = std::move(shutdown_tx);
    auto [done_tx, done_rx] = async::oneshot();
    completion_ = std::move(done_rx);
    task_ = async::spawn(context_.get_executor(),
                         supervise(bootstrap(log.value_or(temp_.path() / "s/norvane.log")), store_, std::move(rx), std::move(shutdown_rx), std::move(done_tx),
                                   std::move(command), bound));
    context_.poll();  // the worker starts; its copy of the write end is its own
    ::close(fds[1]);
  }
  ~Supervised() { ::close(group_output_); }

  DispatcherStore& store() { return store_; }

  // Runs the loop until `done` holds or 60 s pass.
  bool run_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + 60s;  // a bound for loaded machines, not a wait
    while (!done() && std::chrono::steady_clock::now() < deadline) context_.run_one_for(20ms);
    return done();
  }

  bool failed() { return !store_.state().worker_alive; }
  bool finished() { return task_.is_finished(); }

  // What the command reader does on `quit`.
  void quit() {
    EXPECT_TRUE(store_.accept(Quit{}, requests_));
    (void)shutdown_.send();
    requests_ = RequestSender();
  }

  Status result() {
    EXPECT_TRUE(run_until([&] { return finished(); }));
    EXPECT_TRUE(completion_.try_recv().ok()) << "completion is sent before the end";
    auto outcome = run_join();
    return outcome;
  }

  // A killed process closes its descriptors a moment after the signal is sent.
  bool group_gone() {
    pollfd ready{group_output_, POLLIN, 0};
    if (::poll(&ready, 1, 5000) != 1) return false;
    char byte;
    return ::read(group_output_, &byte, 1) == 0;
  }

 private:
  Status run_join() {
    std::optional<async::TaskOutcome<Status>> outcome;
    auto join = [&]() -> boost::asio::awaitable<void> { outcome = co_await task_.join(); };
    async::spawn(context_.get_executor(), join());
    run_until([&] { return outcome.has_value(); });
    if (!outcome || !outcome->ok()) return Unexpected(Error("supervision did not complete"));
    return outcome->value();
  }

  norvane::testing::TemporaryDirectory temp_;
  boost::asio::io_context context_;
  DispatcherStore store_ = DispatcherStore::create();
  RequestSender requests_;
  async::OneshotSender<> shutdown_;
  async::OneshotReceiver<> completion_;
  async::Task<Status> task_;
  int group_output_ = -1;
};

// A member left in the group, as the search engine would be.
const std::string kEngine = "sleep 60 & ";
const std::string kUntilEnd = "while read line; do :; done; ";

TEST(Supervisor, AnOrderlyQuitStopsTheWorkerAndItsGroup) {
  Supervised s(kEngine + kUntilEnd + "echo '" + quitting_update() + "'; exit 0");
  s.quit();
  auto result = s.result();
  EXPECT_TRUE(result.ok()) << result.error().chain();
  EXPECT_TRUE(s.group_gone());
  EXPECT_TRUE(s.store().state().worker_alive);
}

TEST(Supervisor, AWorkerThatIgnoresTheEndOfItsInputIsKilledAfterTheBound) {
  Supervised s(kEngine + "trap '' TERM; " + kUntilEnd + "sleep 60", 300ms);
  auto started = std::chrono::steady_clock::now();
  s.quit();
  auto result = s.result();
  EXPECT_TRUE(result.ok()) << result.error().chain();
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_TRUE(s.group_gone());
}

TEST(Supervisor, AWorkerThatFailsOnStopFailsTheStop) {
  Supervised s(kUntilEnd + "exit 1");
  s.quit();
  auto result = s.result();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().chain(), "service worker exited with exit status: 1");
  EXPECT_EQ(s.store().snapshot()->local.error, "service worker exited with exit status: 1");
}

TEST(Supervisor, AFailedWorkerIsShownUntilTheUserQuits) {
  struct Case {
    std::string name;
    std::string script;
    std::string program;
    std::set<std::string> failures;  // whichever the supervisor saw first
    std::optional<std::filesystem::path> log = std::nullopt;
  };
  std::vector<Case> cases{
      {"exits unsuccessfully", kEngine + "read line; exit 1", "/bin/sh",
       {"service worker exited with exit status: 1", "worker disconnected"}},
      {"exits unasked", "read line; exit 0", "/bin/sh", {"service worker exited unexpectedly", "worker disconnected"}},
      {"killed", "kill -KILL $$", "/bin/sh",
       {"service worker exited with signal: 9 (SIGKILL)", "worker disconnected",
        "worker disconnected: Broken pipe (os error 32)"}},
      {"cannot start", "", "/nonexistent/norvane-macos",
       {"could not start service worker: could not start /nonexistent/norvane-macos: No such file or directory (os error 2)"}},
      // A worker that cannot write its log (a read-only home) would end before it could say why.
      {"cannot write its log", "read line; exit 0", "/bin/sh",
       {"could not start service worker: File exists (os error 17): /dev/null"},
       "/dev/null/s/norvane.log"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Supervised s(c.script, 5s, c.program, c.log);
    ASSERT_TRUE(s.run_until([&] { return s.failed(); }));
    auto shown = s.store().snapshot();
    EXPECT_EQ(shown->local.kind, StatusKind::local_unavailable);
    EXPECT_TRUE(c.failures.contains(shown->local.error)) << shown->local.error;
    EXPECT_FALSE(s.finished());

    s.quit();
    auto result = s.result();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().chain(), shown->local.error);
    EXPECT_TRUE(s.group_gone());
  }
}

}  // namespace
}  // namespace norvane::macos
