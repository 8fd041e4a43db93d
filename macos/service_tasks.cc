#include "macos/service_tasks.h"

#include <string>

#include <boost/asio/thread_pool.hpp>

#include "macos/agent_tasks.h"
#include "macos/cleanup_tasks.h"
#include "macos/command_failure.h"
#include "macos/scan_tasks.h"

namespace norvane::macos {

AppCommand app_command(const AccountCommand& item) {
  if (item == AccountCommand::Login) return AppCommand{AppCommand::Login{}};
  return AppCommand{AppCommand::Logout{}};
}

ServiceTasks production_tasks() {
  // The agents' programs and skill files block: they run on a pool of their own.
  auto pool = std::make_shared<boost::asio::thread_pool>(2);
  ServiceTasks tasks;
  tasks.account = [](desktop::NorvaneClient client, std::filesystem::path log, desktop::ApplicationStore store,
                     async::Sender<Request> scans, TaskQueue<AccountCommand>& queue) {
    return run_account_commands(std::move(client), std::move(log), std::move(store), std::move(scans), queue);
  };
  tasks.reopen = [](desktop::NorvaneClient client, std::filesystem::path log, TaskQueue<Request>& queue) {
    return run_reopen_commands(std::move(client), std::move(log), queue);
  };
  tasks.scan = [](BackgroundContext context, TaskQueue<Request>& queue) {
    return run_scan_commands(std::move(context), queue);
  };
  tasks.cleanup_previews = [](BackgroundContext context, CleanupPreviewSlot slot) {
    return run_cleanup_previews(std::move(context), std::move(slot));
  };
  tasks.cleanup = [](BackgroundContext context, TaskQueue<Request>& queue) {
    return run_cleanup_commands(std::move(context), queue);
  };
  tasks.install = [pool](BackgroundContext context, TaskQueue<Request>& queue, desktop::McpTarget host) {
    return run_install_commands(std::move(context), queue, host, *pool);
  };
  tasks.preferences = [](desktop::NorvaneClient client, std::filesystem::path home, std::filesystem::path state,
                         desktop::ApplicationStore store, async::Sender<Request> scans,
                         TaskQueue<desktop::ServiceCommand>& queue) {
    return run_preference_commands(std::move(client), std::move(home), std::move(state), std::move(store),
                                   std::move(scans), queue);
  };
  tasks.refresh_mcp_status = [pool](const BackgroundContext& context) {
    return refresh_mcp_status(context.store, context.mcp_url, context.paths, *pool);
  };
  tasks.update_connected_skills = [pool](const BackgroundContext& context) {
    return update_connected_skills(context.store, context.paths, *pool);
  };
  return tasks;
}

}  // namespace norvane::macos
