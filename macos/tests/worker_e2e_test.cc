// The worker binary driven over its pipes, as the parent drives it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "macos/protocol.h"
#include "common/tests/temporary_directory.h"
#include "macos/tests/service_harness.h"
#include "search/tests/loopback_ports.h"

namespace norvane::macos {
namespace {

class LiveWorker {
 public:
  explicit LiveWorker(const std::filesystem::path& home) {
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    // Everything the child needs is built before the fork: it only duplicates and executes.
    std::string env_home = "HOME=" + home.native();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      char* env[] = {env_home.data(), const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
      char* argv[] = {const_cast<char*>(NORVANE_BIN_DIR "/norvane-macos"), const_cast<char*>("--worker"), nullptr};
      ::execve(argv[0], argv, env);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~LiveWorker() {
    close_input();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(output_);
  }

  void send(const std::string& line) {
    std::string text = line + "\n";
    ASSERT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  // The next update that satisfies `want`, reading at most 60 seconds.
  std::optional<WorkerUpdate> next_update(const std::function<bool(const WorkerUpdate&)>& want) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      for (auto lf = buffer_.find('\n'); lf != std::string::npos; lf = buffer_.find('\n')) {
        auto update = read_worker_update(std::string_view(buffer_).substr(0, lf));
        buffer_.erase(0, lf + 1);
        if (update && want(*update)) return std::move(*update);
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{output_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[65536];
      ssize_t n = ::read(output_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  pid_t pid() const { return pid_; }
  int wait_exit() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
};

using testing::ready_quickwit;

// The worker's files under a temporary home.
Paths worker_paths(const std::filesystem::path& home) {
  Paths paths;
  paths.home = home;
  paths.state = home / "state" / "state.json";
  paths.log = home / "state" / "norvane.log";
  return paths;
}

// The bootstrap line of an ephemeral worker on free ports, with an online service that answers nothing.
std::string bootstrap_for(const Paths& paths) {
  std::uint16_t quickwit = search::testing::free_ports(4);
  std::string bootstrap;
  EXPECT_TRUE(append_json(bootstrap, WorkerBootstrap{paths, "http://127.0.0.1:1", true, false,
                                                     Config{std::nullopt, static_cast<std::uint16_t>(quickwit + 3),
                                                            quickwit}}));
  return bootstrap;
}

TEST(WorkerEndToEnd, KilledQuickwitStopsSearchAndRestartBringsItBack) {
  norvane::testing::TemporaryDirectory home;
  Paths paths = worker_paths(home.path());
  LiveWorker worker(home.path());
  worker.send(bootstrap_for(paths));

  pid_t first = ready_quickwit(paths.log, 1);
  ASSERT_GT(first, 0);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  auto stopped = worker.next_update(
      [](const WorkerUpdate& u) { return u.snapshot.local.kind == desktop::StatusKind::search_service_stopped; });
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->snapshot.local.error.rfind("Quickwit exited unexpectedly with signal: 9 (SIGKILL). Read ", 0),
            0u)
      << stopped->snapshot.local.error;

  std::string restart;
  append_json(restart, WorkerRequest{1, RestartSearchService{}});
  worker.send(restart);
  pid_t second = ready_quickwit(paths.log, 2);
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);

  worker.close_input();
  auto last = worker.next_update([](const WorkerUpdate& u) { return u.snapshot.lifecycle == desktop::Lifecycle::quitting; });
  EXPECT_TRUE(last);
  EXPECT_EQ(worker.wait_exit(), 0);
  std::ifstream log(paths.log);
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("Quickwit exited unexpectedly with signal: 9 (SIGKILL)"), std::string::npos);
}

TEST(WorkerEndToEnd, AnInterruptWhileServingStopsTheWorkerCleanly) {
  norvane::testing::TemporaryDirectory home;
  Paths paths = worker_paths(home.path());
  LiveWorker worker(home.path());
  worker.send(bootstrap_for(paths));
  pid_t engine = ready_quickwit(paths.log, 1);
  ASSERT_GT(engine, 0);
  ASSERT_EQ(::kill(worker.pid(), SIGINT), 0);
  auto last = worker.next_update([](const WorkerUpdate& u) { return u.snapshot.lifecycle == desktop::Lifecycle::quitting; });
  EXPECT_TRUE(last);
  // The worker itself ends when the parent closes its input, as after any stop.
  worker.close_input();
  EXPECT_EQ(worker.wait_exit(), 0);
  // The engine was stopped, not left behind.
  std::ifstream stat("/proc/" + std::to_string(engine) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  EXPECT_TRUE(text.empty() || text.find(") Z") != std::string::npos) << text;
}

}  // namespace
}  // namespace norvane::macos
