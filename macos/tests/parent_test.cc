/*
 * Runs run_parent end to end, with shell scripts run as the native UI and as the service worker,
 * all inside a temporary directory. ParentRun writes a UI script that first records its own
 * arguments to an argv file beside itself. It points the worker at /bin/sh with a script that
 * leaves a marker file, then drives run_parent on its own io_context until it yields a status.
 * Each test then checks that status, the recorded arguments, the log file, or whether the worker
 * ever began.
 */
#include "macos/parent.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <boost/asio/io_context.hpp>

#include "async/task.h"
#include "common/tests/temporary_directory.h"
#include "macos/ui_bridge.h"

namespace norvane::macos {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The line the orderly worker prints last: an update with processed 0 whose snapshot is the
// initial one moved to the quitting lifecycle.
std::string quitting_update() {
  auto snapshot = desktop::AppSnapshot::initial();
  snapshot.lifecycle = desktop::Lifecycle::quitting;
  std::string out;
  EXPECT_TRUE(append_json(out, WorkerUpdate{0, snapshot}).ok());
  return out;
}

// A parent run with shell scripts as the interface and the worker, in a temporary directory.
class ParentRun {
 public:
  ParentRun(const std::optional<std::string>& ui_script, std::string worker_script,
            std::chrono::steady_clock::duration bound = 5s) {
    programs_.ui_dir = home_.path();
    if (ui_script) {
      auto ui = home_.path() / "norvane-ui";
      // The script's first command writes each argument on its own line to argv, so argv() can
      // compare the exact list; the test's own script runs after it.
      std::ofstream(ui) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/argv\"\n" << *ui_script << "\n";
      // Without the execute bit the parent could not start the script.
      fs::permissions(ui, fs::perms::owner_all);
    }
    programs_.worker.program = "/bin/sh";
    // The marker is touched before the worker script runs, so worker_started() tells whether the
    // parent launched the worker at all.
    programs_.worker.args = {"-c", "touch '" + (home_.path() / "worker-started").native() + "'; " + worker_script};
    // With 300ms here, the test of an interface that ignores its closed input expects at least
    // that long before a SIGKILL.
    programs_.stop_bound = bound;
    // Fields in order home, state, log, bundled_skills, manage_mcp, agent_path; the log lands
    // under s/ in the temporary directory, where log() reads it.
    startup_.paths = Paths{home_.path(), home_.path() / "s/state.json", home_.path() / "s/norvane.log", "/opt/skills",
                           true, "/bin"};
    startup_.api_url = "https://api.test";
  }

  Status run() {
    std::optional<Status> result;
    // The coroutine writes result by reference, so result must outlive the loop below, which it
    // does as a local of run().
    auto body = [&]() -> boost::asio::awaitable<void> { result = co_await run_parent(startup_, programs_); };
    async::spawn(io_.get_executor(), body());
    auto deadline = std::chrono::steady_clock::now() + 60s;  // a bound for loaded machines, not a wait
    while (!result && std::chrono::steady_clock::now() < deadline) io_.run_one_for(20ms);
    if (!result) return Unexpected(Error("the parent did not end"));
    return *result;
  }

  std::string argv() {
    std::ifstream in(home_.path() / "argv");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool worker_started() { return fs::exists(home_.path() / "worker-started"); }
  std::string log() {
    std::ifstream in(home_.path() / "s/norvane.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  const fs::path& dir() { return home_.path(); }

 private:
  norvane::testing::TemporaryDirectory home_;
  boost::asio::io_context io_;
  Startup startup_;
  ParentPrograms programs_;
};

// The UI reads one line (the first snapshot), asks to quit, then drains its input so it exits only
// once the parent closes it.
const std::string kQuitAtFirstSnapshot = "read first; echo '{\"command\":\"quit\"}'; cat > /dev/null";
// The worker ignores every request until its input closes, then reports the quitting snapshot.
const std::string kOrderlyWorker = "while read line; do :; done; echo '" + quitting_update() + "'";

TEST(Parent, QuitAfterTheFirstSnapshotStopsEverything) {
  ParentRun run(kQuitAtFirstSnapshot, kOrderlyWorker);
  auto result = run.run();
  EXPECT_TRUE(result.ok()) << result.error().chain();
  // The interface is started with --service, --build-commit and its value, and --register-login,
  // each argument on its own line.
  EXPECT_EQ(run.argv(), "--service\n--build-commit\n" + std::string(build_commit()) + "\n--register-login\n");
  EXPECT_EQ(run.log(), "native UI exited with exit status: 0\n");
}

TEST(Parent, AnInterfaceThatClosesItsOutputFirstStopsTheService) {
  // The UI closes its output at once, so the parent sees it end before the services have stopped.
  ParentRun run("exec 1>&-; cat > /dev/null", kOrderlyWorker);
  auto result = run.run();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().chain(), "native UI exited before services stopped");
}

TEST(Parent, AnInvalidCommandStopsTheService) {
  // "scan" carries no "number" field, so the extra key makes the command invalid.
  ParentRun run("read first; echo '{\"command\":\"scan\",\"number\":1}'; cat > /dev/null", kOrderlyWorker);
  auto result = run.run();
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().chain().starts_with("invalid native UI command: ")) << result.error().chain();
}

TEST(Parent, AnInterfaceThatIgnoresTheEndOfItsInputIsKilled) {
  // exec replaces the shell with sleep, which never reacts to end of input, so only the 300ms
  // bound ends it.
  ParentRun run(kQuitAtFirstSnapshot + "; exec sleep 60", kOrderlyWorker, 300ms);
  auto started = std::chrono::steady_clock::now();
  auto result = run.run();
  EXPECT_TRUE(result.ok()) << result.error().chain();
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_EQ(run.log(), "native UI exited with signal: 9 (SIGKILL)\n");
}

TEST(Parent, AFailedWorkerFailsTheRunAtQuit) {
  ParentRun run(kQuitAtFirstSnapshot, "read line; exit 1");
  auto result = run.run();
  ASSERT_FALSE(result.ok());
  auto text = result.error().chain();
  // Either message passes, since the worker's exit and the lost connection may be noticed in
  // either order.
  EXPECT_TRUE(text == "service worker exited with exit status: 1" || text == "worker disconnected") << text;
}

TEST(Parent, AMissingInterfaceStartsNoWorker) {
  ParentRun run(std::nullopt, kOrderlyWorker);
  auto result = run.run();
  ASSERT_FALSE(result.ok());
  // No UI script was written, so starting it fails, and the check below shows the worker is never
  // started after that.
  EXPECT_EQ(result.error().message(), "could not start native UI at " + (run.dir() / "norvane-ui").native());
  EXPECT_FALSE(run.worker_started());
}

}  // namespace
}  // namespace norvane::macos
