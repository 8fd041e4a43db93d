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

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/tests/temporary_directory.h"
#include "desktop-common/local_index/tests/local_index_fixture.h"
#include "macos/protocol.h"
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

// The bootstrap line of a worker on free ports (the MCP port three above the engine's), with an
// online service that answers nothing; an ephemeral one keeps its credentials in memory.
std::string bootstrap_for(const Paths& paths, std::uint16_t quickwit = search::testing::free_ports(),
                          bool ephemeral = true) {
  std::string bootstrap;
  EXPECT_TRUE(append_json(bootstrap, WorkerBootstrap{paths, "http://127.0.0.1:1", ephemeral, false,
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

// A worker that keeps its credentials in the Secret Service, on a computer without one (no session
// bus): the agent's search pages through the local history, and the online half, which cannot read
// a session, counts as signed out.
TEST(WorkerEndToEnd, HistorySearchPagesWithoutASecretService) {
  norvane::testing::TemporaryDirectory home;
  const std::string id = "0199a1b2-0000-7000-8000-0000000000d1";
  const std::filesystem::path chat = home.path() / ".codex/sessions" / ("rollout-2026-03-01T09-00-00-" + id + ".jsonl");
  std::filesystem::create_directories(chat.parent_path());
  std::ofstream(chat, std::ios::binary) << desktop::testing::codex_chat(id, 3, "quince");
  Paths paths = worker_paths(home.path());
  paths.manage_mcp = false;
  LiveWorker worker(home.path());
  const std::uint16_t quickwit = search::testing::free_ports();
  worker.send(bootstrap_for(paths, quickwit, false));
  ASSERT_TRUE(worker.next_update([](const WorkerUpdate& u) {
    const auto& s = u.snapshot;
    return s.local.kind == desktop::StatusKind::local_index_complete && s.local.index_metrics.changing == 0 &&
           s.local.index_metrics.errors == 0 && s.activities.scan == desktop::Activity::idle;
  })) << testing::read_file(paths.log);

  // The structured answer of one search_project_history call; fails the test on an error answer.
  auto search = [&](const std::string& arguments) -> common::json::Value {
    std::string answer = testing::http_body(testing::post_mcp(
        static_cast<std::uint16_t>(quickwit + 3),
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"search_project_history","arguments":)" +
            arguments + "}}"));
    auto parsed = common::json::read(answer);
    const common::json::Value* result = parsed ? parsed->find("result") : nullptr;
    const common::json::Value* failed = result != nullptr ? result->find("isError") : nullptr;
    const common::json::Value* content = result != nullptr ? result->find("structuredContent") : nullptr;
    EXPECT_TRUE(failed == nullptr || !failed->as_bool()) << answer;
    EXPECT_TRUE(content != nullptr && content->is_object()) << answer;
    return content != nullptr && content->is_object() ? *content : common::json::Value();
  };
  common::json::Value first = search(R"({"query":"quince"})");
  ASSERT_TRUE(first.is_object());
  EXPECT_EQ(first.find("results")->as_array().size(), 3u) << common::json::to_string(first);
  const common::json::Value* cursor = first.find("next_cursor");
  ASSERT_TRUE(cursor != nullptr && cursor->is_string()) << common::json::to_string(first);
  common::json::Value rest = search(R"({"query":"quince","cursor":)" + common::json::to_string(*cursor) + "}");
  ASSERT_TRUE(rest.is_object());
  EXPECT_TRUE(rest.find("results")->as_array().empty()) << common::json::to_string(rest);
  EXPECT_TRUE(rest.find("scan_complete")->as_bool()) << common::json::to_string(rest);

  worker.close_input();
  EXPECT_EQ(worker.wait_exit(), 0);
}

}  // namespace
}  // namespace norvane::macos
