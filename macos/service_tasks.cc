#include "macos/service_tasks.h"

#include <string>

#include "macos/command_failure.h"

namespace norvane::macos {

namespace {

using boost::asio::awaitable;

constexpr std::string_view kNotInThisBuild = "This action is not available in this build.";

// Ends every item of `queue` with `end` until the queue closes.
template <typename T, typename End>
awaitable<void> end_each(TaskQueue<T>& queue, End end) {
  for (;;) {
    auto item = co_await queue.recv();
    if (!item) co_return;
    end(*item);
  }
}

void not_in_this_build(desktop::ApplicationStore store, const AppCommand& command) {
  report_command_failure(store, command, std::string(kNotInThisBuild));
}

}  // namespace

AppCommand app_command(const AccountCommand& item) {
  if (std::holds_alternative<AccountCommand::Login>(item.value)) return AppCommand{AppCommand::Login{}};
  return AppCommand{AppCommand::Logout{}};
}

ServiceTasks production_tasks() {
  ServiceTasks tasks;
  tasks.account = [](desktop::NorvaneClient, std::filesystem::path, desktop::ApplicationStore store,
                     async::Sender<Request>, TaskQueue<AccountCommand>& queue) {
    return end_each(queue, [store](const AccountCommand& item) { not_in_this_build(store, app_command(item)); });
  };
  tasks.reopen = [](desktop::NorvaneClient client, std::filesystem::path, TaskQueue<Request>& queue) {
    return end_each(queue, [store = client.store()](Request) {
      not_in_this_build(store, AppCommand{AppCommand::ReopenLogin{}});
    });
  };
  tasks.scan = [](BackgroundContext context, TaskQueue<Request>& queue) {
    // Scans also come from the loop's own interval: a status line, not a notice every minute.
    return end_each(queue, [store = context.store](Request) mutable {
      store.status(desktop::StatusSlot::scan,
                   desktop::StatusLine::failure(desktop::StatusKind::app_error, std::string(kNotInThisBuild)),
                   desktop::Activity::idle);
    });
  };
  tasks.cleanup_previews = [](BackgroundContext context, CleanupPreviewSlot slot) {
    return run_cleanup_previews(context.store, std::move(slot));
  };
  tasks.cleanup = [](BackgroundContext context, TaskQueue<Request>& queue) {
    return end_each(queue, [store = context.store](Request) {
      not_in_this_build(store, AppCommand{AppCommand::Cleanup{true}});
    });
  };
  tasks.install = [](BackgroundContext context, TaskQueue<Request>& queue, desktop::McpTarget host) {
    return end_each(queue, [store = context.store, host](Request) {
      not_in_this_build(store, AppCommand{AppCommand::InstallMcp{host}});
    });
  };
  tasks.preferences = [](desktop::NorvaneClient, std::filesystem::path, std::filesystem::path,
                         desktop::ApplicationStore store, async::Sender<Request>,
                         TaskQueue<desktop::ServiceCommand>& queue) {
    return end_each(queue, [store](const desktop::ServiceCommand& item) {
      not_in_this_build(store, AppCommand{AppCommand::Service{item}});
    });
  };
  tasks.refresh_mcp_status = [](const BackgroundContext& context) -> awaitable<void> {
    auto store = context.store;
    store.mcp(desktop::McpStatus::host_unavailable, desktop::McpStatus::host_unavailable);
    co_return;
  };
  tasks.update_connected_skills = [](const BackgroundContext&) -> awaitable<void> { co_return; };
  return tasks;
}

}  // namespace norvane::macos
