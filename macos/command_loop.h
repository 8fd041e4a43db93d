#pragma once

#include <optional>

#include <boost/asio/awaitable.hpp>

#include "async/watch.h"
#include "macos/cleanup_tasks.h"
#include "macos/routing.h"
#include "macos/services.h"

// The hub of one runtime run: routes each command from the interface to its task until a Turbo
// switch, the stop, or the end of the command queue.
namespace norvane::macos {

// The task inputs of one run. Tasks whose subsystems are not part of this build have no queue:
// their commands end at once with their family's failure.
struct CommandQueues {
  desktop::ApplicationStore store;
  async::WatchSender<std::optional<CleanupPreviewRequest>> cleanup_preview;
};

// How the loop ended.
struct LoopEnd {
  std::optional<bool> restart_turbo;  // set: run again with this Turbo setting
};

// Routes `command` to its task, or ends it with its family's failure.
void dispatch_or_report(AppCommand command, CommandQueues& queues);

// Dispatches `first` and up to 64 commands already waiting. A Turbo switch among them is
// returned undispatched; the commands behind it stay queued for the next run.
std::optional<bool> drain_ui_commands(AppCommand first, CommandReceiver& commands, CommandQueues& queues);

// Runs until a Turbo switch (restart), the stop signal or SIGINT (quitting), or the queue's end.
boost::asio::awaitable<LoopEnd> command_loop(ServeInputs& in);

}  // namespace norvane::macos
