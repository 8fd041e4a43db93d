#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "async/child_process.h"
#include "common/result.h"
#include "desktop-common/desktop_error.h"
#include "desktop-common/store/service_state.h"

// The "norvane" entry in each coding agent's MCP configuration, read and written only through
// the agent's own program (`codex`, `claude`), never by editing its files.
namespace norvane::desktop {

using McpHost = McpTarget;

// "Codex", "Claude Code".
std::string_view display_name(McpHost host);
// The agent's program, which the error texts name: "codex", "claude".
std::string_view program_name(McpHost host);
// The status's debug name: "Installed", "InstalledForAnotherServer", ...
std::string_view debug_name(McpStatus status);

inline constexpr std::string_view kMcpServerName = "norvane";
inline constexpr std::chrono::steady_clock::duration kAgentCommandTimeout = std::chrono::seconds(15);

// One run of an agent's program: its arguments after the program name, and the PATH it is looked
// up in and given (absent: ours).
struct AgentCommand {
  McpHost host = McpHost::codex;
  std::vector<std::string> args;
  std::optional<std::string> path;

  friend bool operator==(const AgentCommand&, const AgentCommand&) = default;
};

AgentCommand status_command(McpHost host);
AgentCommand install_command(McpHost host, std::string_view url);
AgentCommand remove_command(McpHost host);
// The command with PATH set to the agent search path; an empty or absent path leaves ours.
AgentCommand with_path(AgentCommand command, const std::optional<std::string>& agent_path);

// The first executable regular file named `program` in the absolute entries of `path`.
std::optional<std::string> find_program(std::string_view program, std::string_view path);

// The process to start for `command`, with the program found on its PATH: input closed, output
// captured, its own process group (the npm `codex` is a launcher that starts the real binary, and
// a time-out must end both), and the environment adjusted for the agent. None when the program
// is not found.
std::optional<async::Command> agent_process(const AgentCommand& command);

struct CommandOutput {
  async::ExitStatus status;
  std::string stdout_data;
  std::string stderr_data;
};

// Why a command gave no output: its program is not on the path, it could not be started, or it
// ran past the time bound. `text` is the operating system's reason or the time-out text.
struct CommandFailure {
  enum class Kind { not_found, start, timed_out };
  Kind kind = Kind::start;
  std::string text;
};

using CommandResult = Result<CommandOutput, CommandFailure>;

// Runs `command` on `pool` and waits at most `time_bound`; at the bound its whole process group is
// killed.
boost::asio::awaitable<CommandResult> command_output(
    boost::asio::thread_pool& pool, AgentCommand command,
    std::chrono::steady_clock::duration time_bound = kAgentCommandTimeout);

// Whether a line of standard error is the agent's answer that it has no entry "norvane", whatever
// else the agent printed.
bool missing_server(McpHost host, std::string_view stderr_data);
// Whether the status output has the shape of an entry "norvane".
bool configuration_is_readable(McpHost host, std::string_view stdout_data);
// Whether the entry is enabled streamable HTTP at exactly `url`.
bool configured_url_matches(McpHost host, std::string_view stdout_data, std::string_view url);

// The status that a run of the status command shows.
McpStatus classify_status(McpHost host, const CommandResult& result, std::string_view url);

// Success for installed; otherwise the error naming the status and the add command's error output.
Result<void, DesktopError> installation_result(McpHost host, McpStatus status, std::string_view add_stderr);

// Asks the agent's program for its entry; never fails.
boost::asio::awaitable<McpStatus> mcp_status_url_with_path(
    boost::asio::thread_pool& pool, McpHost host, std::string url, std::optional<std::string> agent_path,
    std::chrono::steady_clock::duration time_bound = kAgentCommandTimeout);

// What a successful installation did.
enum class McpInstallation { already_present, changed };

// Makes the agent's entry "norvane" point at `url`, replacing an entry that points elsewhere.
// Unrecognised output never leads to a change.
boost::asio::awaitable<Result<McpInstallation, DesktopError>> install_mcp_url_with_path(
    boost::asio::thread_pool& pool, McpHost host, std::string url, std::optional<std::string> agent_path,
    std::chrono::steady_clock::duration time_bound = kAgentCommandTimeout);

}  // namespace norvane::desktop
