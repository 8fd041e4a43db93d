/*
 * Tests for the worker service task, run on a test loop with fakes in place of sign-in and search.
 * FakeAccount answers the sign-in check at once or holds it until released, and FakeRuntime ends
 * each run with the next scripted outcome while recording that run's Turbo flag. Harness builds
 * the command queue and the stop and done oneshots, hands the receiving ends to
 * run_worker_service, and settles the loop. Tests must set the fakes' fields before start(),
 * because start() runs the task until nothing is ready. They then check the store snapshot, the
 * log file, the home directory and the done signal.
 */
#include "macos/service_task.h"

#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "async/tests/loop.h"
#include "macos/command_failure.h"
#include "common/tests/temporary_directory.h"

namespace norvane::macos {
namespace {

using desktop::Lifecycle;
using desktop::StatusKind;

// An account whose answer the test gives, or holds back until `release`.
class FakeAccount : public AccountClient {
 public:
  // Defaults to success. Resetting it to empty makes auth_status wait on `released`, which keeps
  // the service in its initializing step.
  std::optional<Result<void, desktop::DesktopError>> answer = Result<void, desktop::DesktopError>();
  async::OneshotSender<> release;
  async::OneshotReceiver<> released;

  FakeAccount() { std::tie(release, released) = async::oneshot(); }
  boost::asio::awaitable<Result<void, desktop::DesktopError>> auth_status() override {
    // After a release with no answer set, value_or turns the empty answer into success.
    if (!answer) co_await released.recv();
    co_return answer.value_or(Result<void, desktop::DesktopError>());
  }
};

// Ends each run with the next scripted outcome; without one, serves until the stop.
class FakeRuntime : public SearchRuntime {
 public:
  std::deque<ServeOutcome> outcomes;
  std::vector<bool> runs;  // the Turbo setting of each run

  // The flag is recorded before the outcome is chosen, so `runs` counts every run, including those
  // that end with a scripted outcome.
  boost::asio::awaitable<ServeOutcome> serve(ServeInputs in) override {
    runs.push_back(in.turbo);
    if (!outcomes.empty()) {
      auto next = std::move(outcomes.front());
      outcomes.pop_front();
      co_return next;
    }
    // With the script used up, the run lasts until the harness sends stop, then reports a plain
    // Stop.
    co_await in.stop.recv();
    co_return ServeOutcome{ServeOutcome::Stop{}};
  }
};

struct Harness {
  norvane::testing::TemporaryDirectory home;
  std::shared_ptr<FakeAccount> account = std::make_shared<FakeAccount>();
  std::shared_ptr<FakeRuntime> runtime = std::make_shared<FakeRuntime>();
  desktop::ApplicationStore store = desktop::ApplicationStore::create();
  CommandSender commands;
  async::OneshotSender<> stop;
  async::OneshotReceiver<> done;
  async::testing::Loop loop;
  async::Task<void> task;
  Paths paths;

  // The state and log paths sit in the temporary home, so files a test writes there before start()
  // are what the service reads. The default reader is empty.
  void start(desktop::SavedStateReader reader = {}) {
    paths.home = home.path();
    paths.state = home.path() / "state.json";
    paths.log = home.path() / "norvane.log";
    auto [tx, rx] = async::channel<AppCommand>(kCommandQueueCapacity);
    auto [stop_tx, stop_rx] = async::oneshot();
    auto [done_tx, done_rx] = async::oneshot();
    commands = std::move(tx);
    stop = std::move(stop_tx);
    done = std::move(done_rx);
    task = loop.spawn(run_worker_service(ServiceTaskInputs{WorkerServices{account, std::move(reader), runtime}, paths,
                                                           store, std::move(rx), std::move(stop_rx),
                                                           std::move(done_tx), Config{}}));
    // Settling runs all ready work, so assertions made just after start() see the state the
    // service reaches before it blocks.
    loop.settle();
  }
  // Settles first, so a stop or command sent just before is handled before the task's state is
  // read.
  bool finished() {
    loop.settle();
    return task.is_finished();
  }
  std::string log() const {
    std::ifstream in(paths.log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// With the sign-in answer held back, the service stays in initialization until stop arrives. The
// runtime is never served, and done is still signalled.
TEST(ServiceTask, StopDuringInitializeNeverStartsTheRuntime) {
  Harness h;
  h.account->answer.reset();
  h.start();
  EXPECT_FALSE(h.finished());
  (void)h.stop.send();
  ASSERT_TRUE(h.finished());
  EXPECT_TRUE(h.runtime->runs.empty());
  EXPECT_EQ(h.store.snapshot()->lifecycle, Lifecycle::quitting);
  EXPECT_TRUE(h.done.try_recv());
}

TEST(ServiceTask, FailedRestoreAndLoadStillReachRegularAndServe) {
  Harness h;
  // A blocked keychain is a real failure, unlike being signed out, so it becomes an app_error
  // status whose text starts with the restore prefix.
  h.account->answer = Unexpected(desktop::DesktopError::keychain_access_blocked());
  desktop::SavedStateReader reader;
  reader.state = [](const std::string&) -> Result<desktop::DesktopState, desktop::DesktopError> {
    return Unexpected(desktop::DesktopError::invalid_state("broken"));
  };
  h.start(reader);
  auto snap = h.store.snapshot();
  EXPECT_EQ(snap->lifecycle, Lifecycle::regular);
  ASSERT_TRUE(snap->account_status);
  EXPECT_EQ(snap->account_status->kind, StatusKind::app_error);
  // rfind from position 0 equals 0 only when the string starts with the prefix.
  EXPECT_EQ(snap->account_status->error.rfind("Could not restore sign-in: ", 0), 0u);
  EXPECT_NE(h.log().find("Could not restore sign-in: "), std::string::npos);
  EXPECT_NE(h.log().find("Could not load saved app state: "), std::string::npos);
  EXPECT_EQ(h.runtime->runs.size(), 1u);
  (void)h.stop.send();
  ASSERT_TRUE(h.finished());
}

// A settings or state file whose bytes are damaged is kept aside and the program starts afresh:
// the failure is shown as a notification, not as the application's failure, and search starts.
// A state that is whole but refused stays the application's failure.
TEST(ServiceTask, DamagedSavedFilesAreKeptAsideAndTheProgramStartsAfresh) {
  struct Case {
    const char* file;
    const char* bytes;
    bool set_aside;
    const char* said = "The damaged file was kept as ";
  };
  // Truncated JSON and an empty automation file are set aside. The version 7 state is whole but
  // refused, so nothing is set aside and local stays unavailable. The version 3 state is set aside
  // with its own message.
  for (const Case& c : {Case{"state.json", "{\"version\":2,\"tra", true}, Case{"state.automation.json", "", true},
                        Case{"state.json", "{\"version\":7,\"traces\":{}}", false},
                        Case{"state.json", "{\"version\":3,\"traces\":{},\"vaults\":[]}", true,
                             "A newer Norvane wrote it; it was kept as "}}) {
    SCOPED_TRACE(c.file + std::string(" ") + c.bytes);
    Harness h;
    // Written before start() so the service meets the file during startup.
    std::ofstream(h.home.path() / c.file) << c.bytes;
    h.start();
    auto snap = h.store.snapshot();
    EXPECT_EQ(snap->lifecycle, Lifecycle::regular);
    EXPECT_EQ(h.runtime->runs.size(), 1u);
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(h.home.path())) {
      if (entry.path().filename().string().starts_with(std::string(c.file) + ".damaged-")) aside.push_back(entry.path());
    }
    if (c.set_aside) {
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_FALSE(std::filesystem::exists(h.home.path() / c.file));
      std::ifstream kept(aside[0]);
      // The kept copy must hold the original bytes unchanged.
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), c.bytes);
      EXPECT_TRUE(snap->catalog_loaded);
      EXPECT_NE(snap->local.kind, StatusKind::local_unavailable);
      ASSERT_EQ(snap->notifications.size(), 1u);
      const auto& shown = snap->notifications[0].kind;
      EXPECT_EQ(shown.tag, desktop::NotificationTag::action_failed);
      EXPECT_NE(shown.diagnostic->find("Could not load saved app state: "), std::string::npos) << *shown.diagnostic;
      EXPECT_NE(shown.diagnostic->find(c.said + aside[0].string()), std::string::npos) << *shown.diagnostic;
    } else {
      EXPECT_TRUE(aside.empty());
      EXPECT_EQ(snap->local.kind, StatusKind::local_unavailable);
    }
    EXPECT_NE(h.log().find("Could not load saved app state: "), std::string::npos);
    (void)h.stop.send();
    ASSERT_TRUE(h.finished());
  }
}

// not_logged_in leaves account_status unset and writes no restore failure to the log.
TEST(ServiceTask, SignedOutIsNotAFailure) {
  Harness h;
  h.account->answer = Unexpected(desktop::DesktopError::not_logged_in());
  h.start();
  EXPECT_FALSE(h.store.snapshot()->account_status.has_value());
  EXPECT_EQ(h.log().find("Could not restore"), std::string::npos);
  (void)h.stop.send();
  ASSERT_TRUE(h.finished());
}

TEST(ServiceTask, RestartCarriesTheTurboSettingToTheNextRun) {
  Harness h;
  // The first run uses the default Config, which is off. Each Restart passes its flag to the next
  // run, and the third run finds no script, so it serves until stop: {false, true, false}.
  h.runtime->outcomes = {ServeOutcome{ServeOutcome::Restart{true}}, ServeOutcome{ServeOutcome::Restart{false}}};
  h.start();
  EXPECT_EQ(h.runtime->runs, (std::vector<bool>{false, true, false}));
  (void)h.stop.send();
  ASSERT_TRUE(h.finished());
  EXPECT_EQ(h.store.snapshot()->lifecycle, Lifecycle::quitting);
}

TEST(ServiceTask, FirstRunFailureFailsTheApplicationAndWaitsForStop) {
  Harness h;
  // The nested Error is logged as "outer: inner".
  h.runtime->outcomes = {ServeOutcome{ServeOutcome::Failure{Error("local MCP server failed", Error("in use"))}}};
  h.start();
  EXPECT_FALSE(h.finished());
  EXPECT_NE(h.log().find("local MCP server failed: in use"), std::string::npos);
  // Queued commands are never run after a failure.
  ASSERT_TRUE(h.commands.try_send(AppCommand{AppCommand::RestartSearchService{}}));
  EXPECT_FALSE(h.finished());
  // Still one run, so the queued restart was accepted by the queue but never carried out.
  EXPECT_EQ(h.runtime->runs.size(), 1u);
  (void)h.stop.send();
  ASSERT_TRUE(h.finished());
  EXPECT_EQ(h.store.snapshot()->lifecycle, Lifecycle::quitting);
}

TEST(ServiceTask, SearchFailureStopsSearchUntilRestartAndEndsDroppedCommands) {
  Harness h;
  h.runtime->outcomes = {
      ServeOutcome{ServeOutcome::SearchFailure{Error("Quickwit exited unexpectedly with signal: 9 (SIGKILL)")}},
      ServeOutcome{ServeOutcome::Failure{Error("could not start Quickwit")}}};
  // The first run ends in SearchFailure, so search stops while the application stays regular.
  h.start();
  auto snap = h.store.snapshot();
  EXPECT_EQ(snap->local.kind, StatusKind::search_service_stopped);
  EXPECT_EQ(snap->lifecycle, Lifecycle::regular);

  // An install dropped while search is stopped must not stay "in progress".
  h.store.mcp_setup_started(desktop::McpTarget::codex);
  // The setup was marked in progress just above. Dropping the install while search is stopped must
  // clear that mark, and it must not start a run.
  ASSERT_TRUE(h.commands.try_send(AppCommand{AppCommand::InstallMcp{desktop::McpTarget::codex}}));
  EXPECT_FALSE(h.finished());
  EXPECT_FALSE(h.store.snapshot()->mcp_setup.codex);
  EXPECT_EQ(h.runtime->runs.size(), 1u);

  // A restart runs again; its failure after a stop only stops search again.
  ASSERT_TRUE(h.commands.try_send(AppCommand{AppCommand::RestartSearchService{}}));
  // The restart runs the second scripted outcome, a Failure. Coming after a stop, it only marks
  // search stopped again and does not end the application.
  EXPECT_FALSE(h.finished());
  EXPECT_EQ(h.runtime->runs.size(), 2u);
  snap = h.store.snapshot();
  EXPECT_EQ(snap->local.kind, StatusKind::search_service_stopped);
  EXPECT_NE(snap->lifecycle, Lifecycle::quitting);
  (void)h.stop.send();
  ASSERT_TRUE(h.finished());
  EXPECT_EQ(h.store.snapshot()->lifecycle, Lifecycle::quitting);
  EXPECT_TRUE(h.done.try_recv());
}

TEST(ServiceTask, ClosedQueueWhileStoppedEndsTheTask) {
  Harness h;
  h.runtime->outcomes = {ServeOutcome{ServeOutcome::SearchFailure{Error("gone")}}};
  h.start();
  EXPECT_FALSE(h.finished());
  // Replacing the harness's sender drops the command queue's sending end. With search stopped, the
  // task then ends without a stop signal.
  h.commands = CommandSender{};
  EXPECT_TRUE(h.finished());
}

}  // namespace
}  // namespace norvane::macos
