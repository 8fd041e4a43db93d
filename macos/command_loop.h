#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "async/oneshot.h"
#include "async/watch.h"
#include "desktop-common/account/norvane_client.h"
#include "desktop-common/local_index/background_indexer.h"
#include "desktop-common/local_index/local_index.h"
#include "macos/cleanup_tasks.h"
#include "macos/indexing_sink.h"
#include "macos/routing.h"
#include "macos/service_tasks.h"

// The hub of one runtime run: starts the background indexer and the eight service tasks, queues
// a scan at start and on an interval, and routes each command from the interface to its task
// until a Turbo switch, the shutdown request, the end of the command queue or of the indexer.
namespace norvane::macos {

inline constexpr std::chrono::seconds kScanPeriod{60};

// The sending ends of the eight task queues of one run, in creation order, and the store.
struct CommandQueues {
  desktop::ApplicationStore store;
  async::Sender<AccountCommand> account;
  async::Sender<Request> reopen;
  async::Sender<Request> scan;
  async::WatchSender<std::optional<CleanupPreviewRequest>> cleanup_preview;
  async::Sender<Request> cleanup;
  async::Sender<Request> install_codex;
  async::Sender<Request> install_claude_code;
  async::Sender<desktop::ServiceCommand> preferences;
};

// Their receiving ends, lent to the tasks.
struct TaskReceivers {
  TaskQueue<AccountCommand> account;
  TaskQueue<Request> reopen;
  TaskQueue<Request> scan;
  CleanupPreviewSlot cleanup_preview;
  TaskQueue<Request> cleanup;
  TaskQueue<Request> install_codex;
  TaskQueue<Request> install_claude_code;
  TaskQueue<desktop::ServiceCommand> preferences;
};

// The eight queues with the capacities 4, 4, 1, one slot, 1, 1, 1 and 16.
std::pair<CommandQueues, TaskReceivers> create_task_queues(desktop::ApplicationStore store);

// Ends every item still queued in `queues` with its family's failure and the interrupted text.
void end_left_items(TaskReceivers& queues, desktop::ApplicationStore& store);

// Routes `command` to its task without waiting, or ends it with its family's failure.
void dispatch_or_report(AppCommand command, CommandQueues& queues);

// Dispatches `first` and up to 64 commands already waiting. A Turbo switch among them is
// returned undispatched; the commands behind it stay queued.
std::optional<bool> drain_ui_commands(AppCommand first, CommandReceiver& commands, CommandQueues& queues);

using IndexerStart =
    std::function<Result<std::shared_ptr<desktop::BackgroundIndexer>>(desktop::BackgroundIndexerConfig config)>;
// The production start: `BackgroundIndexer::start`.
Result<std::shared_ptr<desktop::BackgroundIndexer>> start_background_indexer(desktop::BackgroundIndexerConfig config);

struct CommandLoopInputs {
  desktop::NorvaneClient client;
  Paths paths;
  std::string mcp_url;
  desktop::ApplicationStore store;
  desktop::LocalIndex local_index;
  // Borrowed: it outlives the run, and what is left in it is read by the next one.
  CommandReceiver& commands;
  // Success to leave, or the failure of the stop watcher's set-up.
  async::OneshotReceiver<Status> shutdown;
  async::Sender<RestartRequest> restart_sender;  // goes into the indexing event sink
  async::Receiver<RestartRequest> restart_requests;
  // The Turbo setting of the next run; dropped unsent: stop.
  async::OneshotSender<bool> restart_outcome;
  ServiceTasks tasks;
  IndexerStart start_indexer = start_background_indexer;
  // Where the loop waits for the indexer thread to end; one thread is held for the run.
  boost::asio::thread_pool* blocking = nullptr;
  std::chrono::steady_clock::duration scan_period = kScanPeriod;
  // The run's engine profile: a Turbo run ends once the store shows Turbo off.
  bool turbo = false;
  // Called once the loop takes no more commands, before its tasks and the indexer are stopped
  // (which may take a while); what comes in from then on waits in `commands` for the next run.
  std::function<void()> commands_left;
};

// One run of the loop: start-up, the main loop, then leaving in order (tasks aborted and waited
// for, left items ended, the indexer stopped unless it ended by itself, the restart decision
// sent).
boost::asio::awaitable<Status> command_loop(CommandLoopInputs in);

}  // namespace norvane::macos
