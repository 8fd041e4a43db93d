#include "macos/runtime.h"

#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <future>
#include <vector>

#include <gtest/gtest.h>

#include "async/runtime.h"
#include "async/time.h"
#include "desktop-common/engine/quickwit_process.h"
#include "common/tests/processes.h"
#include "common/tests/temporary_directory.h"
#include "macos/routing.h"
#include "macos/tests/held_indexer.h"
#include "search/tests/loopback_ports.h"

namespace norvane::macos {
namespace {

namespace fs = std::filesystem;

// The pids of our own children whose command is `name`.
std::vector<pid_t> children_named(const std::string& name) {
  return norvane::testing::children_named(::getpid(), name);
}

using norvane::testing::open_descriptors;

std::size_t threads() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator{}));
}

struct Recorded {
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<RunLimits> limits;
  std::condition_variable opened;
};

class RuntimeRun : public ::testing::Test {
 protected:
  norvane::testing::TemporaryDirectory home;
  async::Runtime runtime{2, 2};
  std::shared_ptr<Recorded> recorded = std::make_shared<Recorded>();
  std::shared_ptr<SearchRuntime> search;
  desktop::NorvaneClient client = *desktop::NorvaneClient::create_ephemeral("http://127.0.0.1:1");
  desktop::ApplicationStore store = client.store();
  std::uint16_t quickwit_port = search::testing::free_ports();
  Config config{fs::path(NORVANE_BIN_DIR) / "quickwit", static_cast<std::uint16_t>(quickwit_port + 3), quickwit_port};
  Paths paths;
  async::Sender<AppCommand> commands;
  async::Receiver<AppCommand> received;
  async::OneshotSender<> stop;
  async::OneshotReceiver<> stopped;

  RuntimeSeams seams;

  void SetUp() override {
    paths.home = home.path();
    paths.state = home.path() / "state.json";
    paths.log = home.path() / "norvane.log";
    seams.open_local_index = [r = recorded](const std::string& endpoint, const fs::path& directory,
                                            const RunLimits& limits) {
      std::lock_guard lock(r->mutex);
      r->limits.push_back(limits);
      r->opened.notify_all();
      return open_local_index(endpoint, directory, limits);
    };
    // Nothing indexes to its end, which would switch Turbo off and end a Turbo run: the runs'
    // indexers hold their pass, and scans are taken and left alone.
    seams.start_indexer = testing::held_indexer();
    seams.tasks.scan = [](BackgroundContext, TaskQueue<Request>& queue) -> ServiceTasks::Awaitable {
      while (co_await queue.recv()) {
      }
    };
    seams.trace = [r = recorded](std::string_view event) {
      std::lock_guard lock(r->mutex);
      r->events.emplace_back(event);
    };
    search = make_search_runtime(client, {}, seams);
    std::tie(commands, received) = async::channel<AppCommand>(kCommandQueueCapacity);
    std::tie(stop, stopped) = async::oneshot();
    // A pass is under way, so Turbo can be switched on.
    store.lifecycle(desktop::Lifecycle::regular);
    store.indexing_started(1);
  }

  // The switch as the interface sends it: the store changes and the command is queued.
  void switch_turbo(bool on) {
    StopSlot none;
    (void)handle_worker_action(UiAction{SetTurboIndexing{on}}, store, commands, none);
    ASSERT_EQ(store.snapshot()->turbo.enabled, on);
  }

  // Runs `serve` on the runtime's threads while this thread acts.
  async::Task<ServeOutcome> start(bool turbo) {
    return runtime.spawn(search->serve(ServeInputs{config, paths, store, received, stopped, turbo}));
  }
  // The run's outcome; a run that has not ended after two minutes fails the test instead of
  // holding it.
  ServeOutcome finish(async::Task<ServeOutcome>& task) {
    auto outcome = runtime.block_on(async::timeout(std::chrono::minutes(2), task.join()));
    if (!outcome.ok() || !outcome.value()) {
      task.abort();
      ADD_FAILURE() << "the run did not end within two minutes";
      return ServeOutcome{ServeOutcome::Failure{Error("the run did not end")}};
    }
    auto& joined = *outcome.value();
    EXPECT_TRUE(joined.ok()) << joined.error().chain();
    if (!joined.ok()) return ServeOutcome{ServeOutcome::Failure{joined.error()}};
    return std::move(joined).value();
  }
  // Waits until the next run has opened its index, i.e. Quickwit is up and serving.
  void wait_ready() {
    std::unique_lock lock(recorded->mutex);
    ASSERT_TRUE(recorded->opened.wait_for(lock, std::chrono::seconds(60),
                                          [&] { return recorded->limits.size() > limits_seen_; }));
    limits_seen_ = recorded->limits.size();
  }
  std::size_t limits_seen_ = 0;
};

TEST_F(RuntimeRun, TurboSwitchRestartsWithTheOtherLimitsStoppingMcpFirst) {
  for (bool turbo : {false, true}) {
    auto task = start(turbo);
    wait_ready();
    ASSERT_EQ(children_named("quickwit").size(), 1u);
    switch_turbo(!turbo);
    auto outcome = finish(task);
    auto* restart = std::get_if<ServeOutcome::Restart>(&outcome.value);
    ASSERT_NE(restart, nullptr);
    EXPECT_EQ(restart->turbo, !turbo);
    auto config_text = desktop::configuration(quickwit_directory(paths), quickwit_port, turbo);
    ASSERT_TRUE(config_text);
    std::ifstream written(quickwit_directory(paths) / "quickwit.yaml");
    std::string on_disk((std::istreambuf_iterator<char>(written)), {});
    // The node ran with this run's profile.
    EXPECT_EQ(on_disk.rfind(desktop::pretty_json(*config_text), 0), 0u) << on_disk;
  }
  EXPECT_NE(desktop::pretty_json(*desktop::configuration(quickwit_directory(paths), quickwit_port, false)),
            desktop::pretty_json(*desktop::configuration(quickwit_directory(paths), quickwit_port, true)));
  std::lock_guard lock(recorded->mutex);
  ASSERT_EQ(recorded->limits.size(), 2u);
  EXPECT_EQ(recorded->limits[0].index_heap_bytes, 128'000'000u);
  EXPECT_EQ(recorded->limits[0].request_permits, (std::array<std::size_t, 3>{2, 1, 1}));
  EXPECT_EQ(recorded->limits[1].index_heap_bytes, 2'147'483'648u);
  EXPECT_EQ(recorded->limits[1].request_permits, (std::array<std::size_t, 3>{2, 4, 4}));
  EXPECT_EQ(recorded->events,
            (std::vector<std::string>{"mcp stopped", "quickwit stopped", "mcp stopped", "quickwit stopped"}));
}

TEST_F(RuntimeRun, McpPortInUseFailsBeforeQuickwitStarts) {
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t size = sizeof at;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&at), &size);
  config.mcp_port = ntohs(at.sin_port);
  auto task = start(false);
  auto outcome = finish(task);
  ::close(holder);
  auto* failure = std::get_if<ServeOutcome::Failure>(&outcome.value);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->error.chain().rfind("local MCP server failed: ", 0), 0u) << failure->error.chain();
  EXPECT_FALSE(fs::exists(quickwit_directory(paths)));
}

TEST_F(RuntimeRun, KilledQuickwitIsASearchFailure) {
  auto task = start(false);
  wait_ready();
  auto children = children_named("quickwit");
  ASSERT_EQ(children.size(), 1u);
  ::kill(children[0], SIGKILL);
  auto outcome = finish(task);
  auto* failure = std::get_if<ServeOutcome::SearchFailure>(&outcome.value);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->error.message().rfind("Quickwit exited unexpectedly with signal: 9 (SIGKILL). Read ", 0), 0u)
      << failure->error.chain();
}

// The engine ends while the rest of the run takes its time to stop (here the indexer, whose pass
// ends only when the test lets it). The status says the service stopped at once, not once the
// run has stopped, and a restart sent meanwhile, as the interface offers it then, is admitted and
// left for the next run instead of being refused as already running.
TEST_F(RuntimeRun, AnEngineThatEndedIsShownAtOnceAndARestartSentMeanwhileIsKept) {
  auto released = std::make_shared<std::promise<void>>();
  auto stopping = std::make_shared<std::promise<void>>();
  seams.start_indexer = testing::held_indexer([released, stopping, wait = released->get_future().share()] {
    stopping->set_value();
    wait.wait();
  });
  search = make_search_runtime(client, {}, seams);
  auto task = start(false);
  wait_ready();
  auto children = children_named("quickwit");
  ASSERT_EQ(children.size(), 1u);
  ::kill(children[0], SIGKILL);
  stopping->get_future().wait();  // the run is stopping, held in the indexer

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (store.snapshot()->local.kind != desktop::StatusKind::search_service_stopped &&
         std::chrono::steady_clock::now() < deadline) {
    ::usleep(10'000);
  }
  // Checked without leaving the test: the held pass must be let go in any case.
  EXPECT_EQ(store.snapshot()->local.kind, desktop::StatusKind::search_service_stopped)
      << "the status still says the service runs while the run is stopping";
  StopSlot none;
  (void)handle_worker_action(UiAction{RestartSearchService{}}, store, commands, none);
  released->set_value();

  auto outcome = finish(task);
  ASSERT_TRUE(std::holds_alternative<ServeOutcome::SearchFailure>(outcome.value));
  auto left = received.try_recv();
  ASSERT_TRUE(left.ok()) << "the restart was lost";
  EXPECT_TRUE(std::holds_alternative<AppCommand::RestartSearchService>(left.value().value));
  EXPECT_TRUE(store.snapshot()->notifications.empty()) << "the restart was refused";
}

TEST_F(RuntimeRun, StopEndsTheRunAndOtherCommandsEndAsFailed) {
  auto task = start(false);
  wait_ready();
  store.lifecycle(desktop::Lifecycle::regular);
  store.mcp_setup_started(desktop::McpTarget::codex);
  ASSERT_TRUE(commands.try_send(AppCommand{AppCommand::InstallMcp{desktop::McpTarget::codex}}));
  (void)stop.send();
  auto outcome = finish(task);
  EXPECT_TRUE(std::holds_alternative<ServeOutcome::Stop>(outcome.value));
  EXPECT_TRUE(children_named("quickwit").empty());
  EXPECT_EQ(store.snapshot()->lifecycle, desktop::Lifecycle::quitting);
}

TEST_F(RuntimeRun, RepeatedTurboTogglesLeakNothing) {
  // One warm-up run opens the runtime's own lasting descriptors and threads.
  auto warm = start(false);
  wait_ready();
  switch_turbo(true);
  finish(warm);
  auto fds = open_descriptors();
  auto thread_count = threads();
  for (int i = 0; i < 50; ++i) {
    auto task = start(i % 2 == 0);
    wait_ready();
    EXPECT_LE(children_named("quickwit").size(), 1u);
    switch_turbo(i % 2 != 0);
    finish(task);
  }
  EXPECT_NEAR(static_cast<double>(open_descriptors()), static_cast<double>(fds), 2);
  EXPECT_NEAR(static_cast<double>(threads()), static_cast<double>(thread_count), 2);
}

}  // namespace
}  // namespace norvane::macos
