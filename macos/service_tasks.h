#pragma once

#include <filesystem>
#include <functional>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "async/channel.h"
#include "desktop-common/account/norvane_client.h"
#include "desktop-common/store/application_store.h"
#include "desktop-common/store/service_command.h"
#include "desktop-common/store/service_state.h"
#include "macos/account_tasks.h"
#include "macos/background_context.h"
#include "macos/cleanup_tasks.h"
#include "macos/routing.h"

// The eight service tasks of one command-loop run and the two agent start-up steps, as one
// seam: the loop owns the queues and the order; each body comes from here. Production binds the
// tasks of this build in `production_tasks`; tests bind scripted ones.
namespace norvane::macos {

// The interface command an account item came from.
AppCommand app_command(const AccountCommand& item);

// An item of a queue whose request carries nothing (reopen, scan, cleanup, agent install).
using Request = std::monostate;

template <typename T>
using TaskQueue = async::Receiver<T>;

// Every queue is lent to its task: the loop keeps it, and items still in it when the task has
// ended (aborted at the end of the run) are ended by the loop as interrupted, so no in-progress
// mark outlives the run. A task that is aborted while it works on an item ends that item itself
// (see `InterruptGuard`).
struct ServiceTasks {
  using Awaitable = boost::asio::awaitable<void>;
  std::function<Awaitable(desktop::NorvaneClient client, std::filesystem::path log, desktop::ApplicationStore store,
                          async::Sender<Request> scans, TaskQueue<AccountCommand>& queue)>
      account;
  std::function<Awaitable(desktop::NorvaneClient client, std::filesystem::path log, TaskQueue<Request>& queue)> reopen;
  std::function<Awaitable(BackgroundContext context, TaskQueue<Request>& queue)> scan;
  std::function<Awaitable(BackgroundContext context, CleanupPreviewSlot slot)> cleanup_previews;
  std::function<Awaitable(BackgroundContext context, TaskQueue<Request>& queue)> cleanup;
  std::function<Awaitable(BackgroundContext context, TaskQueue<Request>& queue, desktop::McpTarget host)> install;
  std::function<Awaitable(desktop::NorvaneClient client, std::filesystem::path home, std::filesystem::path state,
                          desktop::ApplicationStore store, async::Sender<Request> scans,
                          TaskQueue<desktop::ServiceCommand>& queue)>
      preferences;
  // Start-up steps of the loop: the agents' MCP entries, then the chat-recall skill (skipped when
  // agent setup may not be changed).
  std::function<Awaitable(const BackgroundContext& context)> refresh_mcp_status;
  std::function<Awaitable(const BackgroundContext& context)> update_connected_skills;
};

// The tasks of this build: account, scan, preferences, cleanup and agent setup.
ServiceTasks production_tasks();

}  // namespace norvane::macos
