#include "macos/command_loop.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "async/tests/loop.h"
#include "common/tests/temporary_directory.h"
#include "macos/command_failure.h"
#include "macos/tests/held_indexer.h"

namespace norvane::macos {
namespace {

using desktop::CleanupScope;
using desktop::CleanupState;
using desktop::McpTarget;

struct Queues {
  desktop::ApplicationStore store = desktop::ApplicationStore::create();
  std::pair<CommandQueues, TaskReceivers> task_queues = create_task_queues(store);
  CommandQueues& queues = task_queues.first;
  TaskReceivers& receivers = task_queues.second;
  std::pair<CommandSender, CommandReceiver> channel = async::channel<AppCommand>(kCommandQueueCapacity);
};

std::optional<std::string> last_notice(const desktop::ApplicationStore& store) {
  auto snap = store.snapshot();
  if (snap->notifications.empty()) return std::nullopt;
  return snap->notifications.back().kind.diagnostic;
}

TEST(CommandLoop, DrainStopsAtTurboAndLeavesTheRestQueued) {
  Queues q;
  auto& [tx, rx] = q.channel;
  ASSERT_TRUE(tx.try_send(AppCommand{AppCommand::Cleanup{false, CleanupScope::ninety_days}}));
  ASSERT_TRUE(tx.try_send(AppCommand{AppCommand::SetTurbo{true}}));
  ASSERT_TRUE(tx.try_send(AppCommand{AppCommand::Logout{}}));

  auto turbo = drain_ui_commands(AppCommand{AppCommand::InstallMcp{McpTarget::codex}}, rx, q.queues);
  EXPECT_EQ(turbo, std::optional<bool>(true));
  EXPECT_TRUE(q.receivers.install_codex.try_recv());
  EXPECT_FALSE(q.receivers.install_claude_code.try_recv());
  auto request = *q.receivers.cleanup_preview.borrow_and_update();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->scope, CleanupScope::ninety_days);
  auto left = rx.try_recv();
  ASSERT_TRUE(left);
  EXPECT_EQ(*left, AppCommand{AppCommand::Logout{}});
  EXPECT_FALSE(q.receivers.account.try_recv());
}

TEST(CommandLoop, OneWakeHandlesTheFirstAndSixtyFourMore) {
  Queues q;
  auto& [tx, rx] = q.channel;
  for (std::size_t i = 0; i < kCommandQueueCapacity; ++i) ASSERT_TRUE(tx.try_send(AppCommand{AppCommand::ReopenLogin{}}));
  EXPECT_FALSE(drain_ui_commands(AppCommand{AppCommand::ReopenLogin{}}, rx, q.queues));
  EXPECT_FALSE(rx.try_recv());
  // The reopen queue holds four; the other 61 could not be routed.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(q.receivers.reopen.try_recv());
  EXPECT_FALSE(q.receivers.reopen.try_recv());
  EXPECT_EQ(last_notice(q.store), std::optional<std::string>("Norvane could not start this action"));
}

// What each command becomes in the loop's queues, or the failure it ends with.
TEST(CommandLoop, DispatchRoutesEachCommandOrEndsItWithItsFamilysFailure) {
  struct Case {
    AppCommand command;
    std::function<bool(TaskReceivers&)> queued;
  };
  auto scan = AppCommand{AppCommand::Service{desktop::ServiceCommand{desktop::ServiceCommand::Scan{}}}};
  auto upload = AppCommand{AppCommand::Service{desktop::ServiceCommand{desktop::ServiceCommand::UploadAll{true}}}};
  std::vector<Case> cases = {
      {scan, [](TaskReceivers& r) { return r.scan.try_recv().ok(); }},
      {upload, [](TaskReceivers& r) { return r.preferences.try_recv().ok(); }},
      {AppCommand{AppCommand::Login{}},
       [](TaskReceivers& r) {
         auto item = r.account.try_recv();
         return item && *item == AccountCommand::Login;
       }},
      {AppCommand{AppCommand::Logout{}},
       [](TaskReceivers& r) {
         auto item = r.account.try_recv();
         return item && *item == AccountCommand::Logout;
       }},
      {AppCommand{AppCommand::ReopenLogin{}}, [](TaskReceivers& r) { return r.reopen.try_recv().ok(); }},
      {AppCommand{AppCommand::Cleanup{true}}, [](TaskReceivers& r) { return r.cleanup.try_recv().ok(); }},
      {AppCommand{AppCommand::InstallMcp{McpTarget::claude_code}},
       [](TaskReceivers& r) { return r.install_claude_code.try_recv().ok(); }},
  };
  for (auto& c : cases) {
    Queues q;
    dispatch_or_report(c.command, q.queues);
    EXPECT_TRUE(c.queued(q.receivers)) << c.command.value.index();
    EXPECT_FALSE(last_notice(q.store));
  }

  // Queue full: a scan is dropped silently (one is already queued); the rest fail.
  Queues full;
  full.store.mcp_setup_started(McpTarget::codex);
  full.store.upload_all_requested(true);
  dispatch_or_report(scan, full.queues);
  dispatch_or_report(scan, full.queues);
  EXPECT_FALSE(last_notice(full.store));
  for (int i = 0; i < 2; ++i) dispatch_or_report(AppCommand{AppCommand::InstallMcp{McpTarget::codex}}, full.queues);
  auto snap = full.store.snapshot();
  EXPECT_FALSE(snap->mcp_setup.codex);
  ASSERT_TRUE(snap->setup_status);
  EXPECT_EQ(snap->setup_status->error, "no available capacity");
  EXPECT_EQ(last_notice(full.store), std::optional<std::string>("Norvane could not start this action"));

  // Queue closed: the family's failure says so, and a pending preference is released.
  Queues closed;
  closed.store.upload_all_requested(true);
  closed.receivers.preferences = {};
  dispatch_or_report(upload, closed.queues);
  EXPECT_EQ(closed.store.snapshot()->preferences_pending, 0u);
}

TEST(CommandLoop, RunningRestartIsRefusedWithoutAStatusChange) {
  Queues q;
  auto before = q.store.snapshot();
  dispatch_or_report(AppCommand{AppCommand::RestartSearchService{}}, q.queues);
  auto snap = q.store.snapshot();
  EXPECT_EQ(last_notice(q.store), std::optional<std::string>("Norvane could not start this action"));
  EXPECT_EQ(snap->local, before->local);
  EXPECT_EQ(snap->upload, before->upload);
  EXPECT_EQ(snap->account_status, before->account_status);
}

TEST(CommandLoop, ItemsLeftInTheQueuesEndAsInterrupted) {
  Queues q;
  q.store.upload_all_requested(true);
  q.store.mcp_setup_started(McpTarget::claude_code);
  dispatch_or_report(AppCommand{AppCommand::Service{desktop::ServiceCommand{desktop::ServiceCommand::UploadAll{true}}}},
                     q.queues);
  dispatch_or_report(AppCommand{AppCommand::InstallMcp{McpTarget::claude_code}}, q.queues);
  end_left_items(q.receivers, q.store);
  auto snap = q.store.snapshot();
  EXPECT_EQ(snap->preferences_pending, 0u);
  EXPECT_FALSE(snap->mcp_setup.claude_code);
  ASSERT_TRUE(snap->setup_status);
  EXPECT_EQ(snap->setup_status->error, kInterruptedText);
}

TEST(CleanupPreviews, LatestRequestWins) {
  async::testing::Loop loop;
  Queues q;
  q.store.lifecycle(desktop::Lifecycle::regular);
  auto task = loop.spawn(run_cleanup_previews(q.store, std::move(q.receivers.cleanup_preview)));
  loop.settle();
  dispatch_or_report(AppCommand{AppCommand::Cleanup{false, CleanupScope::thirty_days}}, q.queues);
  dispatch_or_report(AppCommand{AppCommand::Cleanup{false, CleanupScope::all}}, q.queues);
  loop.settle();
  auto snap = q.store.snapshot();
  EXPECT_EQ(snap->cleanup.state, CleanupState::ready);
  EXPECT_EQ(snap->cleanup_scope, CleanupScope::all);
  // The sender's end also ends the task.
  q.queues.cleanup_preview = {};
  loop.settle();
  EXPECT_TRUE(task.is_finished());
}

// A whole loop run with scripted tasks that record what they were given.
class LoopRun : public ::testing::Test {
 protected:
  struct Record {
    std::mutex mutex;
    std::vector<std::string> events;
    void add(std::string event) {
      std::lock_guard lock(mutex);
      events.push_back(std::move(event));
    }
    std::vector<std::string> all() {
      std::lock_guard lock(mutex);
      return events;
    }
    std::size_t count(const std::string& event) {
      auto seen = all();
      return static_cast<std::size_t>(std::count(seen.begin(), seen.end(), event));
    }
  };

  norvane::testing::TemporaryDirectory home;
  async::testing::Loop loop;
  boost::asio::thread_pool pool{2};
  std::shared_ptr<Record> record = std::make_shared<Record>();
  desktop::NorvaneClient client = *desktop::NorvaneClient::create_ephemeral("http://127.0.0.1:1");
  desktop::ApplicationStore store;
  std::pair<CommandSender, CommandReceiver> commands = async::channel<AppCommand>(kCommandQueueCapacity);
  async::OneshotSender<Status> shutdown;
  async::Sender<RestartRequest> restart;
  async::OneshotReceiver<bool> outcome;
  ServiceTasks tasks;
  IndexerStart start_indexer = start_background_indexer;
  bool manage_mcp = true;
  std::chrono::steady_clock::duration scan_period = std::chrono::hours(1);
  bool turbo = false;
  std::optional<Status> result;
  async::Task<void> task;

  LoopRun() : store(client.store()) {
    // Every task records its start and each item; the install tasks hold their item until the
    // run ends, as a long agent setup would.
    auto r = record;
    tasks.account = [r](desktop::NorvaneClient, std::filesystem::path, desktop::ApplicationStore,
                        async::Sender<Request>, TaskQueue<AccountCommand>& queue) -> ServiceTasks::Awaitable {
      r->add("account");
      while (co_await queue.recv()) r->add("account item");
    };
    tasks.reopen = [r](desktop::NorvaneClient, std::filesystem::path, TaskQueue<Request>&) -> ServiceTasks::Awaitable {
      r->add("reopen");
      co_return;
    };
    tasks.scan = [r](BackgroundContext, TaskQueue<Request>& queue) -> ServiceTasks::Awaitable {
      r->add("scan");
      while (co_await queue.recv()) r->add("scan item");
    };
    tasks.cleanup_previews = [r](BackgroundContext, CleanupPreviewSlot) -> ServiceTasks::Awaitable {
      r->add("previews");
      co_return;
    };
    tasks.cleanup = [r](BackgroundContext, TaskQueue<Request>&) -> ServiceTasks::Awaitable {
      r->add("cleanup");
      co_return;
    };
    tasks.install = [r](BackgroundContext context, TaskQueue<Request>& queue,
                        McpTarget host) -> ServiceTasks::Awaitable {
      r->add(host == McpTarget::codex ? "install codex" : "install claude_code");
      while (co_await queue.recv()) {
        InterruptGuard guard(context.store, AppCommand{AppCommand::InstallMcp{host}});
        r->add("install item");
        async::Notify never;
        co_await never.notified();
      }
    };
    tasks.preferences = [r](desktop::NorvaneClient, std::filesystem::path, std::filesystem::path,
                            desktop::ApplicationStore, async::Sender<Request>,
                            TaskQueue<desktop::ServiceCommand>&) -> ServiceTasks::Awaitable {
      r->add("preferences");  // never reads: its items stay queued
      co_return;
    };
    tasks.refresh_mcp_status = [r](const BackgroundContext&) -> ServiceTasks::Awaitable {
      r->add("refresh mcp");
      co_return;
    };
    tasks.update_connected_skills = [r](const BackgroundContext&) -> ServiceTasks::Awaitable {
      r->add("skills");
      co_return;
    };
  }

  void start() {
    Paths paths{home.path(), home.path() / "state.json", home.path() / "norvane.log", home.path() / "skills", manage_mcp,
                "/bin"};
    auto index = desktop::LocalIndex::automatic_with_request_limits("http://127.0.0.1:1", home.path() / "state.search",
                                                                    128'000'000, {});
    ASSERT_TRUE(index) << index.error().chain();
    auto [shutdown_tx, shutdown_rx] = async::oneshot<Status>();
    auto [restart_tx, restart_rx] = async::channel<RestartRequest>(1);
    auto [outcome_tx, outcome_rx] = async::oneshot<bool>();
    shutdown = std::move(shutdown_tx);
    restart = restart_tx;
    outcome = std::move(outcome_rx);
    CommandLoopInputs in{.client = client,
                         .paths = paths,
                         .mcp_url = "http://127.0.0.1:1/mcp",
                         .store = store,
                         .local_index = *index,
                         .commands = commands.second,
                         .shutdown = std::move(shutdown_rx),
                         .restart_sender = std::move(restart_tx),
                         .restart_requests = std::move(restart_rx),
                         .restart_outcome = std::move(outcome_tx),
                         .tasks = tasks,
                         .start_indexer = start_indexer,
                         .blocking = &pool,
                         .scan_period = scan_period,
                         .turbo = turbo};
    auto body = [](CommandLoopInputs in, std::optional<Status>& out) -> boost::asio::awaitable<void> {
      out = co_await command_loop(std::move(in));
    };
    task = loop.spawn(body(std::move(in), result));
    ASSERT_TRUE(loop.run_until([&] { return record->count("scan item") >= 1 || result; }));
  }
  void send(AppCommand command) { ASSERT_TRUE(commands.first.try_send(std::move(command))); }
  Status finish() {
    EXPECT_TRUE(loop.run_until([&] { return result.has_value(); }));
    return result.value_or(fail("the loop did not end"));
  }
  void hold_indexer(std::function<void()> at_stop = [] {}) {
    start_indexer = testing::held_indexer(std::move(at_stop));
  }
  // Turbo on, as the switch's routing leaves it during a pass.
  void turbo_switched_on() {
    store.indexing_started(3);
    store.set_turbo(true);
    ASSERT_TRUE(store.snapshot()->turbo.enabled);
  }
  std::optional<bool> restart_outcome() {
    auto sent = outcome.try_recv();
    if (!sent) return std::nullopt;
    return *sent;
  }
};

TEST_F(LoopRun, StartsTheAgentStepsThenTheTasksInOrderAndQueuesTheFirstScan) {
  start();
  auto seen = record->all();
  ASSERT_GE(seen.size(), 11u);
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 10),
            (std::vector<std::string>{"refresh mcp", "skills", "account", "reopen", "scan", "previews", "cleanup",
                                      "install codex", "install claude_code", "preferences"}));
  EXPECT_EQ(record->count("scan item"), 1u);
  (void)shutdown.send(Status{});
  EXPECT_TRUE(finish());
  EXPECT_EQ(restart_outcome(), std::nullopt);
}

TEST_F(LoopRun, WithoutAgentSetupBothAgentsAreUnavailableAndNothingIsRefreshed) {
  manage_mcp = false;
  store.mcp(desktop::McpStatus::installed, desktop::McpStatus::missing);
  start();
  EXPECT_EQ(record->count("refresh mcp") + record->count("skills"), 0u);
  EXPECT_EQ(store.snapshot()->mcp, (desktop::McpUpdate{desktop::McpStatus::host_unavailable,
                                                        desktop::McpStatus::host_unavailable}));
  (void)shutdown.send(Status{});
  EXPECT_TRUE(finish());
}

TEST_F(LoopRun, ATurboSwitchEndsTheRunAndInterruptsWhatWasRunningOrQueued) {
  hold_indexer();
  start();
  turbo_switched_on();
  store.mcp_setup_started(McpTarget::codex);
  store.upload_all_requested(true);
  send(AppCommand{AppCommand::InstallMcp{McpTarget::codex}});
  ASSERT_TRUE(loop.run_until([&] { return record->count("install item") == 1; }));
  send(AppCommand{AppCommand::Service{desktop::ServiceCommand{desktop::ServiceCommand::UploadAll{true}}}});
  send(AppCommand{AppCommand::SetTurbo{true}});
  send(AppCommand{AppCommand::Login{}});
  EXPECT_TRUE(finish());
  EXPECT_EQ(restart_outcome(), std::optional<bool>(true));
  auto snap = store.snapshot();
  EXPECT_EQ(snap->local.kind, desktop::StatusKind::search_service_starting);
  EXPECT_FALSE(snap->mcp_setup.codex);
  ASSERT_TRUE(snap->setup_status);
  EXPECT_EQ(snap->setup_status->error, kInterruptedText);
  EXPECT_EQ(snap->preferences_pending, 0u);
  // The command behind the switch waits for the next run.
  auto left = commands.second.try_recv();
  ASSERT_TRUE(left);
  EXPECT_EQ(*left, AppCommand{AppCommand::Login{}});
}

// A pass that ends while the switch waits for the indexer switches Turbo off: the next run is then
// normal, as the store shows, and not the Turbo the switch asked for.
TEST_F(LoopRun, TheNextRunTakesTheTurboTheStoreShowsOnceTheIndexerStopped) {
  hold_indexer([store = store]() mutable { (void)store.indexing_finished(); });
  start();
  turbo_switched_on();
  send(AppCommand{AppCommand::SetTurbo{true}});
  EXPECT_TRUE(finish());
  EXPECT_FALSE(store.snapshot()->turbo.enabled);
  EXPECT_EQ(restart_outcome(), std::optional<bool>(false));
}

// The scan's indexing ends Turbo too, without the background pass's restart request.
TEST_F(LoopRun, ATurboRunEndsWhenAnyPassSwitchesTurboOff) {
  turbo = true;
  hold_indexer();
  turbo_switched_on();
  start();
  EXPECT_FALSE(result.has_value());
  (void)store.indexing_finished();
  EXPECT_TRUE(finish());
  EXPECT_EQ(restart_outcome(), std::optional<bool>(false));
}

// A switch the run's profile already matches (it came after a pass ended Turbo) leaves the run
// going, and the commands behind it are handled.
TEST_F(LoopRun, ASwitchTheEngineAlreadyMatchesRestartsNothing) {
  hold_indexer();
  start();
  send(AppCommand{AppCommand::SetTurbo{false}});
  send(AppCommand{AppCommand::Login{}});
  ASSERT_TRUE(loop.run_until([&] { return record->count("account item") == 1; }));
  EXPECT_FALSE(result.has_value());
  (void)shutdown.send(Status{});
  EXPECT_TRUE(finish());
  EXPECT_EQ(restart_outcome(), std::nullopt);
}

TEST_F(LoopRun, TwoRestartRequestsGiveOneRestartWithTurboOff) {
  start();
  (void)restart.try_send(RestartRequest{});
  (void)restart.try_send(RestartRequest{});
  EXPECT_TRUE(finish());
  EXPECT_EQ(restart_outcome(), std::optional<bool>(false));
}

TEST_F(LoopRun, ScanTicksQueueAScanOnlyWhenNoneIsWaiting) {
  scan_period = std::chrono::milliseconds(20);
  start();
  ASSERT_TRUE(loop.run_until([&] { return record->count("scan item") >= 3; }));
  (void)shutdown.send(Status{});
  EXPECT_TRUE(finish());
}

TEST_F(LoopRun, HowTheShutdownRequestEndsTheLoop) {
  start();
  (void)shutdown.send(Unexpected(Error("could not watch for an interrupt")));
  auto ended = finish();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message(), "could not watch for an interrupt");
}

TEST_F(LoopRun, AVanishedShutdownSenderEndsTheLoop) {
  start();
  shutdown = {};
  auto ended = finish();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message(), "shutdown request disconnected");
}

TEST_F(LoopRun, AClosedCommandQueueEndsTheLoopWithoutRestart) {
  start();
  commands.first = {};
  EXPECT_TRUE(finish());
  EXPECT_EQ(restart_outcome(), std::nullopt);
}

TEST_F(LoopRun, AnIndexerThatEndsByItselfEndsTheLoop) {
  start_indexer = [](desktop::BackgroundIndexerConfig config) {
    config.on_event = [](const desktop::IndexingEvent&) { throw std::runtime_error("sink broke"); };
    return start_background_indexer(std::move(config));
  };
  start();
  auto ended = finish();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().chain(), "background indexer stopped unexpectedly: sink broke");
  EXPECT_EQ(restart_outcome(), std::nullopt);
}

}  // namespace
}  // namespace norvane::macos
