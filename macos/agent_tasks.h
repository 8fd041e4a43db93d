#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>
#include <optional>
#include <string>
#include <variant>

#include "async/channel.h"
#include "common/error.h"
#include "common/result.h"
#include "desktop-common/agents/agent_skill.h"
#include "desktop-common/agents/mcp_setup.h"
#include "desktop-common/store/application_store.h"
#include "macos/background_context.h"
#include "macos/paths.h"

// Connecting the coding agents to the local MCP server: the install task of each agent, and the
// status refresh and skill update at the start of each run of the command loop. Blocking work
// (the agents' programs, the skill files) runs on `pool`.
namespace norvane::macos {

// One agent's install requests; they carry no value.
using AgentInstallQueue = async::Receiver<std::monostate>;

inline constexpr std::string_view kSkillUpdateFailedText =
    "Could not update agent chat recall. Reconnect the agent to try again.";

// The agent search path of `paths`, none when it is empty.
std::optional<std::string> agent_search_path(const Paths& paths);

// Serves one agent's install requests, one at a time, until the queue is closed.
boost::asio::awaitable<void> run_install_commands(BackgroundContext context, AgentInstallQueue& queue,
                                                  desktop::McpHost host, boost::asio::thread_pool& pool);

// One connection: the MCP entry, the refreshed statuses, then the skill. Ends with exactly one
// `mcp_setup_finished`; a connection cut short by the end of its task gets the interrupted failure.
boost::asio::awaitable<void> install_agent(BackgroundContext context, desktop::McpHost host,
                                           boost::asio::thread_pool& pool);

// Checks both agents at the same time and stores both statuses in one call. Without agent
// management both are host_unavailable and no agent program runs.
boost::asio::awaitable<void> refresh_mcp_status(desktop::ApplicationStore store, std::string mcp_url, Paths paths,
                                                boost::asio::thread_pool& pool);

// Brings the skill of each agent whose entry is installed up to date (nothing without agent
// management).
boost::asio::awaitable<void> update_connected_skills(desktop::ApplicationStore store, Paths paths,
                                                     boost::asio::thread_pool& pool);

// The skill installation of `host` on the pool; "chat recall installer stopped" when the job did
// not complete.
boost::asio::awaitable<Result<desktop::SkillInstallOutcome>> update_skill(Paths paths, desktop::McpHost host,
                                                                          boost::asio::thread_pool& pool);

// Logs "<host>: could not install chat recall: <error chain>" and ends the connection with it.
void report_skill_error(desktop::McpHost host, const Paths& paths, desktop::ApplicationStore& store,
                        const Error& error);

}  // namespace norvane::macos
