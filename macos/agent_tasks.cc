#include "macos/agent_tasks.h"

#include <spdlog/spdlog.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <exception>
#include <tuple>
#include <utility>

#include "async/runtime.h"
#include "macos/command_failure.h"
#include "macos/diagnostic_log.h"

namespace norvane::macos {
namespace {

using desktop::McpHost;
using desktop::McpStatus;
using desktop::SkillInstallOutcome;
using desktop::StatusKind;
using desktop::StatusLine;

// Ends a connection that its task's end cut short with the interrupted failure, so the agent's
// in-progress mark never stays set.
class ConnectionGuard {
 public:
  ConnectionGuard(desktop::ApplicationStore store, McpHost host) : store_(std::move(store)), host_(host) {}
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;
  ~ConnectionGuard() {
    if (finished_) return;
    try {
      report_command_failure(store_, AppCommand{AppCommand::InstallMcp{host_}}, std::string(kInterruptedText));
    } catch (const std::exception& e) {
      // A poisoned store ends the worker elsewhere; nothing more can be recorded here.
      spdlog::error("norvane::agents: could not end an interrupted connection error={}", e.what());
    }
  }
  // The connection ends elsewhere.
  void disarm() { finished_ = true; }
  void finish(StatusLine line) {
    finished_ = true;
    store_.mcp_setup_finished(host_, std::move(line));
  }

 private:
  desktop::ApplicationStore store_;
  McpHost host_;
  bool finished_ = false;
};

void log_line(const Paths& paths, const std::string& text) { (void)append_log(paths.log, text); }

std::string skill_error_text(McpHost host, std::string_view what, const Error& error) {
  return std::string(desktop::display_name(host)) + ": could not " + std::string(what) +
         " chat recall: " + error.chain();
}

}  // namespace

std::optional<std::string> agent_search_path(const Paths& paths) {
  if (paths.agent_path.empty()) return std::nullopt;
  return paths.agent_path;
}

boost::asio::awaitable<Result<SkillInstallOutcome>> update_skill(Paths paths, McpHost host,
                                                                 boost::asio::thread_pool& pool) {
  auto work = [skills = paths.bundled_skills, home = paths.home, host] {
    return desktop::install_skill(skills, home, host);
  };
  auto outcome = co_await async::spawn_blocking(pool, std::move(work));
  if (!outcome.ok()) co_return Unexpected(Error("chat recall installer stopped", outcome.error()));
  co_return std::move(outcome).value();
}

void report_skill_error(McpHost host, const Paths& paths, desktop::ApplicationStore& store, const Error& error) {
  std::string text = skill_error_text(host, "install", error);
  log_line(paths, text);
  store.mcp_setup_finished(host, StatusLine::agent_setup_failed(host, text));
}

boost::asio::awaitable<void> refresh_mcp_status(desktop::ApplicationStore store, std::string mcp_url, Paths paths,
                                                boost::asio::thread_pool& pool) {
  if (!paths.manage_mcp) {
    store.mcp(McpStatus::host_unavailable, McpStatus::host_unavailable);
    co_return;
  }
  using namespace boost::asio::experimental::awaitable_operators;
  auto path = agent_search_path(paths);
  auto codex = desktop::mcp_status_url_with_path(pool, McpHost::codex, mcp_url, path);
  auto claude = desktop::mcp_status_url_with_path(pool, McpHost::claude_code, mcp_url, path);
  auto [codex_status, claude_status] = co_await (std::move(codex) && std::move(claude));
  store.mcp(codex_status, claude_status);
}

boost::asio::awaitable<void> update_connected_skills(desktop::ApplicationStore store, Paths paths,
                                                     boost::asio::thread_pool& pool) {
  if (!paths.manage_mcp) co_return;
  auto statuses = store.snapshot()->mcp;
  for (auto host : {McpHost::codex, McpHost::claude_code}) {
    if ((host == McpHost::codex ? statuses.codex : statuses.claude_code) != McpStatus::installed) continue;
    auto updating = update_skill(paths, host, pool);
    auto outcome = co_await std::move(updating);
    if (!outcome) {
      log_line(paths, skill_error_text(host, "update", outcome.error()));
      store.notify(desktop::NotificationKind::action_failed(std::string(kSkillUpdateFailedText)));
    } else if (*outcome == SkillInstallOutcome::installed || *outcome == SkillInstallOutcome::updated) {
      store.notify(desktop::NotificationKind::restart_required(host));
    }
  }
}

boost::asio::awaitable<void> install_agent(BackgroundContext context, McpHost host, boost::asio::thread_pool& pool) {
  ConnectionGuard connection(context.store, host);
  if (!context.manage_mcp) {
    connection.finish(StatusLine::of(StatusKind::agent_setup_unavailable));
    co_return;
  }
  auto installing = desktop::install_mcp_url_with_path(pool, host, context.mcp_url, agent_search_path(context.paths));
  auto installed = co_await std::move(installing);
  auto refreshing = refresh_mcp_status(context.store, context.mcp_url, context.paths, pool);
  co_await std::move(refreshing);
  if (!installed) {
    std::string text = std::string(desktop::display_name(host)) + ": " + installed.error().display();
    log_line(context.paths, text);
    connection.finish(StatusLine::agent_setup_failed(host, std::move(text)));
    co_return;
  }

  auto updating = update_skill(context.paths, host, pool);
  auto skill = co_await std::move(updating);
  if (!skill) {
    connection.disarm();
    desktop::ApplicationStore store = context.store;
    report_skill_error(host, context.paths, store, skill.error());
    co_return;
  }
  if (*installed == desktop::McpInstallation::changed || *skill == SkillInstallOutcome::installed ||
      *skill == SkillInstallOutcome::updated) {
    context.store.notify(desktop::NotificationKind::restart_required(host));
  }
  connection.finish(StatusLine::of(StatusKind::agent_setup_updated));
}

boost::asio::awaitable<void> run_install_commands(BackgroundContext context, AgentInstallQueue queue, McpHost host,
                                                  boost::asio::thread_pool& pool) {
  while (co_await queue.recv()) {
    auto connecting = install_agent(context, host, pool);
    co_await std::move(connecting);
  }
}

}  // namespace norvane::macos
