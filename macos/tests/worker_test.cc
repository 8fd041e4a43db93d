#include "macos/worker.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "async/child_process.h"
#include "macos/protocol.h"
#include "common/tests/temporary_directory.h"
#include "search/tests/loopback_ports.h"

namespace norvane::macos {
namespace {

using desktop::Lifecycle;

struct WorkerRun {
  int status = -1;
  std::vector<WorkerUpdate> updates;
  std::string err;
  std::chrono::steady_clock::duration took{};
};

class WorkerProcess : public ::testing::Test {
 protected:
  norvane::testing::TemporaryDirectory home;

  Paths paths() const {
    Paths p;
    p.home = home.path();
    p.state = home.path() / "state" / "state.json";
    p.log = home.path() / "state" / "norvane.log";
    p.bundled_skills = home.path() / "skills";
    return p;
  }
  std::string bootstrap() const {
    std::string line;
    std::uint16_t quickwit = search::testing::free_ports(4);
    Config runtime{std::nullopt, static_cast<std::uint16_t>(quickwit + 3), quickwit};
    EXPECT_TRUE(append_json(line, WorkerBootstrap{paths(), "http://127.0.0.1:1", true, false, runtime}));
    return line + "\n";
  }
  static std::string request(std::uint64_t sequence, UiAction action) {
    std::string line;
    append_json(line, WorkerRequest{sequence, std::move(action)});
    return line + "\n";
  }
  std::string log() const {
    std::ifstream in(paths().log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Acts as the parent: writes `input`, closes the worker's input, reads every update.
  WorkerRun run(std::string input) const {
    async::Command command;
    command.program = NORVANE_BIN_DIR "/norvane-macos";
    command.args = {"--worker"};
    command.env = std::vector<std::string>{"HOME=" + home.path().native(), "PATH=/usr/bin:/bin"};
    command.stdin_mode = async::InputMode::pipe;
    auto started = std::chrono::steady_clock::now();
    auto ran = async::run_with_timeout(command, std::chrono::seconds(60),
                                       async::RunLimits{std::move(input), std::size_t{1} << 30});
    WorkerRun out;
    out.took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(ran.ok());
    if (!ran.ok() || ran->timed_out()) return out;
    out.status = ran->status->code().value_or(-1);
    out.err = ran->stderr_data;
    std::istringstream lines(ran->stdout_data);
    for (std::string line; std::getline(lines, line);) {
      auto update = read_worker_update(line);
      EXPECT_TRUE(update) << line.substr(0, 200);
      if (update) out.updates.push_back(std::move(*update));
    }
    return out;
  }
};

TEST_F(WorkerProcess, NoInputFailsWithoutALog) {
  auto run = this->run("");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: worker bootstrap is missing\n");
  EXPECT_FALSE(std::filesystem::exists(paths().log));
}

TEST_F(WorkerProcess, InvalidBootstrapIsRefused) {
  auto run = this->run("{\"paths\":1}\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("Error: worker bootstrap is invalid: ", 0), 0u) << run.err;
  EXPECT_TRUE(run.updates.empty());
}

TEST_F(WorkerProcess, EndOfInputAfterBootstrapStopsCleanly) {
  auto run = this->run(bootstrap());
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_FALSE(run.updates.empty());
  EXPECT_EQ(run.updates.front().processed, 0u);
  EXPECT_EQ(run.updates.back().snapshot.lifecycle, Lifecycle::quitting);
}

TEST_F(WorkerProcess, SequenceMustIncrease) {
  auto run = this->run(bootstrap() + request(5, CheckForUpdates{}) + request(9, CheckForUpdates{}) +
                       request(9, CheckForUpdates{}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: worker request sequence did not increase\n");
  ASSERT_FALSE(run.updates.empty());
  EXPECT_EQ(run.updates.back().processed, 9u);
  EXPECT_EQ(run.updates.back().snapshot.lifecycle, Lifecycle::quitting);
  EXPECT_NE(log().find("Service worker stopped: worker request sequence did not increase"), std::string::npos);
}

TEST_F(WorkerProcess, ExtraKeyIsAnInvalidRequest) {
  auto run = this->run(bootstrap() + "{\"sequence\":1,\"action\":{\"command\":\"scan\"},\"extra\":1}\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("Error: worker request is invalid: ", 0), 0u) << run.err;
  EXPECT_NE(log().find("Service worker stopped: worker request is invalid"), std::string::npos);
}

TEST_F(WorkerProcess, QuitEndsReadingAndReportsItProcessed) {
  auto run = this->run(bootstrap() + request(1, Quit{}) + "not even json\n");
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_FALSE(run.updates.empty());
  EXPECT_EQ(run.updates.back().processed, 1u);
  EXPECT_EQ(run.updates.back().snapshot.lifecycle, Lifecycle::quitting);
}

// Typing arrives as a stream of page requests; updates must not pile up behind them.
TEST_F(WorkerProcess, BurstOfPageRequests) {
  constexpr std::uint64_t kRequests = 10'000;
  std::string input = bootstrap();
  for (std::uint64_t i = 1; i <= kRequests; ++i) {
    input += request(i, ChatPage{1, "query " + std::to_string(i % 97), desktop::ChatFilter::all, std::nullopt, std::nullopt});
  }
  auto run = this->run(std::move(input));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_LE(run.updates.size(), kRequests + 2);
  ASSERT_FALSE(run.updates.empty());
  EXPECT_EQ(run.updates.back().processed, kRequests);
  std::cout << "10,000 chat_page requests: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(run.took).count() << " ms, "
            << run.updates.size() << " updates\n";
}

}  // namespace
}  // namespace norvane::macos
