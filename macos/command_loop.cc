#include "macos/command_loop.h"

#include <future>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/detached.hpp>

#include "async/notify.h"
#include "async/runtime.h"
#include "async/select.h"
#include "async/task.h"
#include "async/watch.h"
#include "common/overloaded.h"
#include "macos/command_failure.h"

namespace norvane::macos {

namespace {

using boost::asio::awaitable;

constexpr std::size_t kDrainLimit = 64;

// The indexer asks for the current account from its own thread; the session cache lives on the
// worker's runtime, so the question is carried there and the indexer thread waits for it.
desktop::AccountSource account_source(const desktop::NorvaneClient& client, boost::asio::any_io_executor executor) {
  using Known = Result<std::optional<desktop::BackupAccount>, desktop::DesktopError>;
  auto known = [client, executor]() -> Result<std::optional<desktop::BackupAccount>> {
    std::promise<Known> answer;
    auto future = answer.get_future();
    auto ask = [](desktop::NorvaneClient client, std::promise<Known> out) -> awaitable<void> {
      out.set_value(co_await client.known_account());
    };
    boost::asio::co_spawn(executor, ask(client, std::move(answer)), boost::asio::detached);
    auto account = future.get();
    if (!account) return Unexpected(account.error().to_error());
    return std::move(account).value();
  };
  return desktop::AccountSource{client.store(), client.api_origin().text(), std::move(known)};
}

// The eight task handles in spawn order.
class WorkerTasks {
 public:
  WorkerTasks() = default;
  WorkerTasks(const WorkerTasks&) = delete;
  WorkerTasks& operator=(const WorkerTasks&) = delete;
  ~WorkerTasks() {
    for (auto& task : tasks_) task.abort();
  }
  void add(async::Task<void> task) { tasks_.push_back(std::move(task)); }
  // Aborts every task, then waits until each has ended.
  awaitable<void> stop() {
    for (auto& task : tasks_) task.abort();
    for (auto& task : tasks_) (void)co_await task.join();
    tasks_.clear();
  }

 private:
  std::vector<async::Task<void>> tasks_;
};

// Scan ticks: the first one `period` after the start, then every `period`; ticks missed while the
// loop was busy come at once, one after another.
class ScanInterval {
 public:
  ScanInterval(const boost::asio::any_io_executor& executor, std::chrono::steady_clock::duration period)
      : timer_(executor), period_(period), next_(std::chrono::steady_clock::now() + period) {}
  // Safe to cancel: the next deadline moves on only once a tick was delivered.
  awaitable<void> tick() {
    timer_.expires_at(next_);
    co_await timer_.async_wait(boost::asio::use_awaitable);
    next_ += period_;
    co_return;
  }

 private:
  boost::asio::steady_timer timer_;
  std::chrono::steady_clock::duration period_;
  std::chrono::steady_clock::time_point next_;
};

// The next restart request; once the queue has closed, never.
class RestartRequests {
 public:
  explicit RestartRequests(async::Receiver<RestartRequest> receiver) : receiver_(std::move(receiver)) {}
  awaitable<void> next() {
    while (!closed_) {
      auto request = co_await receiver_.recv();
      if (request) co_return;
      closed_ = true;
    }
    co_await never_.notified();
  }

 private:
  async::Receiver<RestartRequest> receiver_;
  bool closed_ = false;
  async::Notify never_;
};

// Resolves once a Turbo run's store shows Turbo off. Any pass that ends switches Turbo off, the
// scan's indexing as well as the background pass (which also asks for a restart itself), and the
// engine's profile follows what the store shows. A normal run never resolves.
class TurboEnded {
 public:
  TurboEnded(const desktop::ApplicationStore& store, bool turbo_run) {
    if (turbo_run) snapshots_ = store.subscribe();
  }
  awaitable<void> next() {
    while (snapshots_) {
      if (!snapshots_.borrow()->turbo.enabled) {
        snapshots_ = {};  // resolves once
        co_return;
      }
      bool changed = co_await snapshots_.changed();
      if (!changed) snapshots_ = {};  // the store is gone
    }
    co_await never_.notified();
  }

 private:
  async::WatchReceiver<desktop::AppSnapshot> snapshots_;
  async::Notify never_;
};

// Asks the indexer to stop if the loop ends without doing so itself (the loop aborted), so that
// the thread waiting for it is released.
struct IndexerStopGuard {
  std::shared_ptr<desktop::BackgroundIndexer> indexer;
  bool done = false;
  ~IndexerStopGuard() {
    if (!done && indexer) indexer->request_stop();
  }
};

// Runs `body` while holding `keep`: a task's queues stay alive as long as the task, even if the
// loop itself is dropped first.
template <typename Keep>
awaitable<void> keeping([[maybe_unused]] Keep keep, awaitable<void> body) {
  co_await std::move(body);
}

Status indexer_result(const async::TaskOutcome<async::TaskOutcome<Status>>& ended) {
  if (!ended.ok()) return Unexpected(Error("background indexer stopped unexpectedly", ended.error()));
  if (!ended.value().ok()) return Unexpected(Error("background indexer stopped unexpectedly", ended.value().error()));
  return ended.value().value();
}

Status route(Result<void, async::SendError> sent) {
  if (sent) return {};
  return fail(std::string(async::message(sent.error())));
}

}  // namespace

std::pair<CommandQueues, TaskReceivers> create_task_queues(desktop::ApplicationStore store) {
  auto [account_tx, account_rx] = async::channel<AccountCommand>(4);
  auto [reopen_tx, reopen_rx] = async::channel<Request>(4);
  auto [scan_tx, scan_rx] = async::channel<Request>(1);
  auto [preview_tx, preview_rx] = async::watch<std::optional<CleanupPreviewRequest>>(std::nullopt);
  auto [cleanup_tx, cleanup_rx] = async::channel<Request>(1);
  auto [codex_tx, codex_rx] = async::channel<Request>(1);
  auto [claude_tx, claude_rx] = async::channel<Request>(1);
  auto [preference_tx, preference_rx] = async::channel<desktop::ServiceCommand>(16);
  return {CommandQueues{std::move(store), std::move(account_tx), std::move(reopen_tx), std::move(scan_tx),
                        std::move(preview_tx), std::move(cleanup_tx), std::move(codex_tx), std::move(claude_tx),
                        std::move(preference_tx)},
          TaskReceivers{std::move(account_rx), std::move(reopen_rx), std::move(scan_rx), std::move(preview_rx),
                        std::move(cleanup_rx), std::move(codex_rx), std::move(claude_rx), std::move(preference_rx)}};
}

void end_left_items(TaskReceivers& queues, desktop::ApplicationStore& store) {
  auto end = [&](const AppCommand& command) { report_command_failure(store, command, std::string(kInterruptedText)); };
  auto each = [](auto& queue, auto as_command) {
    if (!queue) return;
    while (auto item = queue.try_recv()) as_command(*item);
  };
  each(queues.account, [&](const AccountCommand& item) { end(app_command(item)); });
  each(queues.reopen, [&](Request) { end(AppCommand{AppCommand::ReopenLogin{}}); });
  each(queues.scan, [&](Request) { end(AppCommand{AppCommand::Service{desktop::ServiceCommand{}}}); });
  each(queues.cleanup, [&](Request) { end(AppCommand{AppCommand::Cleanup{true}}); });
  each(queues.install_codex, [&](Request) { end(AppCommand{AppCommand::InstallMcp{desktop::McpTarget::codex}}); });
  each(queues.install_claude_code,
       [&](Request) { end(AppCommand{AppCommand::InstallMcp{desktop::McpTarget::claude_code}}); });
  each(queues.preferences, [&](const desktop::ServiceCommand& item) { end(AppCommand{AppCommand::Service{item}}); });
}

void dispatch_or_report(AppCommand command, CommandQueues& queues) {
  Status routed = std::visit(
      Overloaded{
          [&](const AppCommand::Service& service) -> Status {
            if (std::holds_alternative<desktop::ServiceCommand::Scan>(service.command.value)) {
              auto sent = queues.scan.try_send(Request{});
              // A full queue already holds a scan.
              if (!sent && sent.error() == async::SendError::full) return {};
              return route(sent);
            }
            return route(queues.preferences.try_send(service.command));
          },
          [&](const AppCommand::Login&) { return route(queues.account.try_send(AccountCommand::Login)); },
          [&](const AppCommand::Logout&) {
            return route(queues.account.try_send(AccountCommand::Logout));
          },
          [&](const AppCommand::ReopenLogin&) { return route(queues.reopen.try_send(Request{})); },
          [&](const AppCommand::Cleanup& cleanup) -> Status {
            if (cleanup.confirmed) return route(queues.cleanup.try_send(Request{}));
            std::uint64_t id = queues.store.cleanup_preview_requested();
            queues.cleanup_preview.send(std::optional<CleanupPreviewRequest>(CleanupPreviewRequest{id, cleanup.scope}));
            return {};
          },
          [&](const AppCommand::InstallMcp& install) {
            auto& queue = install.host == desktop::McpTarget::codex ? queues.install_codex : queues.install_claude_code;
            return route(queue.try_send(Request{}));
          },
          [&](const AppCommand::SetTurbo&) -> Status { return {}; },  // handled by the loop itself
          [&](const AppCommand::RestartSearchService&) -> Status {
            return fail("the search service is already running");
          },
      },
      command.value);
  if (!routed) report_command_failure(queues.store, command, routed.error().message());
}

std::optional<bool> drain_ui_commands(AppCommand first, CommandReceiver& commands, CommandQueues& queues) {
  dispatch_or_report(std::move(first), queues);
  for (std::size_t i = 0; i < kDrainLimit; ++i) {
    auto next = commands.try_recv();
    if (!next) return std::nullopt;
    if (auto* turbo = std::get_if<AppCommand::SetTurbo>(&next->value)) return turbo->enabled;
    dispatch_or_report(std::move(*next), queues);
  }
  return std::nullopt;
}

Result<std::shared_ptr<desktop::BackgroundIndexer>> start_background_indexer(desktop::BackgroundIndexerConfig config) {
  auto started = desktop::BackgroundIndexer::start(std::move(config));
  if (!started) return Unexpected(started.error());
  return std::make_shared<desktop::BackgroundIndexer>(std::move(started).value());
}

awaitable<Status> command_loop(CommandLoopInputs in) {
  auto executor = co_await boost::asio::this_coro::executor;

  // 1. The background indexer, whose sink may ask this loop for a restart.
  auto started = in.start_indexer(desktop::BackgroundIndexerConfig{
      account_source(in.client, executor), in.paths.home, in.paths.state, in.local_index,
      indexing_event_sink(in.paths.log, std::move(in.restart_sender))});
  if (!started) co_return Unexpected(started.error());
  IndexerStopGuard indexer{std::move(started).value()};
  auto indexer_ended = async::spawn(
      executor, async::spawn_blocking(*in.blocking, [ix = indexer.indexer] { return ix->wait(); }));

  BackgroundContext context{in.client, in.paths, in.mcp_url, in.store, indexer.indexer, in.paths.manage_mcp};
  // 2 and 3. The agents' entries and skill; with agent setup left alone, the agents show as
  // unavailable.
  if (context.manage_mcp) {
    co_await in.tasks.refresh_mcp_status(context);
    co_await in.tasks.update_connected_skills(context);
  } else {
    in.store.mcp(desktop::McpStatus::host_unavailable, desktop::McpStatus::host_unavailable);
  }

  // 4 and 5. The queues, and the tasks in their order.
  auto [queues, lent] = create_task_queues(in.store);
  auto receivers = std::make_shared<TaskReceivers>(std::move(lent));
  WorkerTasks tasks;
  auto spawn = [&](awaitable<void> body) { tasks.add(async::spawn(executor, keeping(receivers, std::move(body)))); };
  const auto& log = in.paths.log;
  spawn(in.tasks.account(in.client, log, in.store, queues.scan, receivers->account));
  spawn(in.tasks.reopen(in.client, log, receivers->reopen));
  spawn(in.tasks.scan(context, receivers->scan));
  spawn(in.tasks.cleanup_previews(context, std::move(receivers->cleanup_preview)));
  spawn(in.tasks.cleanup(context, receivers->cleanup));
  spawn(in.tasks.install(context, receivers->install_codex, desktop::McpTarget::codex));
  spawn(in.tasks.install(context, receivers->install_claude_code, desktop::McpTarget::claude_code));
  spawn(in.tasks.preferences(in.client, in.paths.home, in.paths.state, in.store, queues.scan, receivers->preferences));

  // 6 and 7. The first scan, and the interval.
  (void)queues.scan.try_send(Request{});
  ScanInterval interval(executor, in.scan_period);
  RestartRequests restarts(std::move(in.restart_requests));
  TurboEnded turbo_ended(in.store, in.turbo);

  Status result;
  bool restart = false;
  bool indexer_ended_by_itself = false;
  for (bool leaving = false; !leaving;) {
    auto event = co_await async::first_of(in.commands.recv(), restarts.next(), interval.tick(), in.shutdown.recv(),
                                          indexer_ended.join(), turbo_ended.next());
    if (auto& command = event.get<0>()) {
      if (!*command) {
        leaving = true;  // the command queue closed
      } else if (std::holds_alternative<AppCommand::SetTurbo>((*command)->value) ||
                 drain_ui_commands(std::move(**command), in.commands, queues)) {
        // A switch the engine already matches, such as one that came after a pass ended this
        // Turbo run, needs no restart.
        restart = in.store.snapshot()->turbo.enabled != in.turbo;
      }
    }
    if (event.get<1>() || event.get<5>()) restart = true;  // a pass ended Turbo
    if (event.get<2>()) (void)queues.scan.try_send(Request{});
    if (auto& shutdown = event.get<3>()) {
      if (!*shutdown) {
        result = fail("shutdown request disconnected");
      } else {
        result = std::move(**shutdown);
      }
      restart = false;
      leaving = true;
    }
    if (auto& ended = event.get<4>()) {
      indexer_ended_by_itself = true;
      Status status = indexer_result(*ended);
      result = status ? fail("background indexer stopped unexpectedly") : std::move(status);
      restart = false;
      leaving = true;
    }
    if (restart) {
      in.store.search_service_starting();
      leaving = true;
    }
  }

  if (in.commands_left) in.commands_left();
  // Leaving: the tasks first, then what they left queued, then the indexer.
  co_await tasks.stop();
  end_left_items(*receivers, in.store);
  if (!indexer_ended_by_itself) {
    indexer.indexer->request_stop();
    indexer.done = true;
    Status stopped = indexer_result(co_await indexer_ended.join());
    if (!stopped) co_return stopped;
  }
  indexer.done = true;
  // The next run takes the Turbo the store shows now that nothing indexes, not the switch's value:
  // a pass that ended meanwhile switched Turbo off, and the engine must not keep its profile.
  if (restart) (void)in.restart_outcome.send(in.store.snapshot()->turbo.enabled);
  co_return result;
}

}  // namespace norvane::macos
