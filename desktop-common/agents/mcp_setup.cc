/*
 * Checks and installs an MCP server entry in the Codex or Claude Code agents by running the
 * agents' own command-line tools. status_command, install_command and remove_command build
 * argument lists. command_output finds the program on an absolute PATH entry, runs it with an
 * adjusted environment and a time bound, and returns its output or a CommandFailure.
 * classify_status turns the result of a status command into an McpStatus, either by recognizing
 * the missing-server message on stderr or by reading the entry printed on stdout.
 * install_mcp_url_with_path runs a check, an optional remove, an add and a second check, and
 * succeeds only if that final check reads back the expected URL.
 */
#include "desktop-common/agents/mcp_setup.h"

#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "common/json/reader.h"
#include "common/os_error.h"
#include "common/unicode.h"

// The process environment that agent_environment copies into the child.
extern char** environ;

namespace norvane::desktop {
namespace {

constexpr std::string_view kLog = "norvane_desktop_common::mcp";
constexpr std::string_view kTimedOut = "agent configuration command timed out";

// substr clamps to the text's length, so a text shorter than prefix compares unequal instead of
// throwing.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Invalid UTF-8 is replaced lossily before trimming, so agent output can be placed inside an error
// message.
std::string trimmed_lossy(std::string_view bytes) {
  return std::string(common::trim_white_space(common::lossy_utf8(bytes)));
}

// The lines of `text` as the agents print them: split at LF, each trimmed.
std::vector<std::string_view> trimmed_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    // On the last line find gives npos and substr takes the rest; a trailing LF ends the loop
    // without adding an empty line.
    lines.push_back(common::trim_white_space(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// `name` of a "NAME=value" entry.
std::string_view variable_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// Our environment with PATH and the agent's own settings. Codex prints a stack trace after its
// missing-entry text when a Rust backtrace variable is inherited, and the text must match exactly.
std::vector<std::string> agent_environment(const AgentCommand& command) {
  std::vector<std::string> env;
  // Every inherited variable is copied except PATH when the command has its own, the two backtrace
  // variables and CLAUDE_CODE_SIMPLE, which are set again below.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view name = variable_name(*entry);
    if (name == "RUST_BACKTRACE" || name == "RUST_LIB_BACKTRACE" || name == "CLAUDE_CODE_SIMPLE") continue;
    if (name == "PATH" && command.path) continue;
    env.emplace_back(*entry);
  }
  // The command's path replaces ours: a path of /opt/bin gives the child PATH=/opt/bin.
  if (command.path) env.push_back("PATH=" + *command.path);
  env.emplace_back("RUST_BACKTRACE=0");
  // CLAUDE_CODE_SIMPLE=1 is added only for Claude Code; for Codex the inherited value is dropped
  // and not replaced.
  if (command.host == McpHost::claude_code) env.emplace_back("CLAUDE_CODE_SIMPLE=1");
  return env;
}

std::string start_failure_text(const Error& error) {
  // The system's reason, without our "could not start <program>" around it.
  const Error* innermost = &error;
  while (innermost->cause() != nullptr) innermost = innermost->cause();
  // An error whose cause chain ends in a system message yields only that innermost message.
  return innermost->message();
}

DesktopError rejected(McpHost host, std::string detail) {
  return DesktopError::mcp_install(program_name(host), std::move(detail));
}

// The error of a command that gave no output, in an installation.
DesktopError failure_error(McpHost host, const CommandFailure& failure) {
  // A program that was not found makes the agent unavailable; any other failure is a refusal
  // carrying the failure's text.
  if (failure.kind == CommandFailure::Kind::not_found) return DesktopError::mcp_host_unavailable(program_name(host));
  return rejected(host, failure.text);
}

McpStatus log_status(McpHost host, McpStatus status) {
  spdlog::debug("{}: checked MCP integration host={} status={}", kLog, display_name(host), to_string(status));
  return status;
}

bool codex_entry_is_readable(const common::json::Value& entry) {
  const auto* name = entry.find("name");
  const auto* enabled = entry.find("enabled");
  const auto* transport = entry.find("transport");
  // The entry must name our server and must carry a boolean enabled flag and a transport object.
  if (name == nullptr || name->if_string() == nullptr || *name->if_string() != kMcpServerName) return false;
  if (enabled == nullptr || !enabled->is_bool() || transport == nullptr) return false;
  const auto* type = transport->find("type");
  if (type == nullptr || type->if_string() == nullptr) return false;
  // The transport type decides which key must be a string: command for stdio, url for
  // streamable_http; any other type makes the entry unreadable.
  const auto* key = *type->if_string() == "stdio"             ? transport->find("command")
                    : *type->if_string() == "streamable_http" ? transport->find("url")
                                                              : nullptr;
  return key != nullptr && key->is_string();
}

std::optional<common::json::Value> parse_json(std::string_view text) {
  auto value = common::json::read(text);
  // The parse error is dropped, because callers only need to know that the output was not JSON.
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace

std::string_view display_name(McpHost host) { return host == McpHost::codex ? "Codex" : "Claude Code"; }

std::string_view program_name(McpHost host) { return host == McpHost::codex ? "codex" : "claude"; }

std::string_view debug_name(McpStatus status) {
  // The array is indexed by the enumerator's value, so this order has to follow the declaration
  // order of McpStatus.
  static constexpr std::array<std::string_view, 5> kNames{"Installed", "InstalledForAnotherServer", "Missing",
                                                          "HostUnavailable", "CheckFailed"};
  return kNames[static_cast<std::size_t>(status)];
}

AgentCommand status_command(McpHost host) {
  // Codex is asked for JSON output, while Claude Code's output is read as text lines by
  // configuration_is_readable and configured_url_matches.
  if (host == McpHost::codex) return {host, {"mcp", "get", std::string(kMcpServerName), "--json"}, {}};
  return {host, {"--bare", "mcp", "get", std::string(kMcpServerName)}, {}};
}

AgentCommand install_command(McpHost host, std::string_view url) {
  // Claude Code is given http transport and user scope explicitly, and remove_command removes in
  // the same user scope.
  if (host == McpHost::codex) return {host, {"mcp", "add", std::string(kMcpServerName), "--url", std::string(url)}, {}};
  return {
      host,
      {"--bare", "mcp", "add", "--transport", "http", "--scope", "user", std::string(kMcpServerName), std::string(url)},
      {}};
}

AgentCommand remove_command(McpHost host) {
  if (host == McpHost::codex) return {host, {"mcp", "remove", std::string(kMcpServerName)}, {}};
  return {host, {"--bare", "mcp", "remove", std::string(kMcpServerName), "--scope", "user"}, {}};
}

AgentCommand with_path(AgentCommand command, const std::optional<std::string>& agent_path) {
  // An empty agent path counts as none, so the inherited PATH is used.
  if (agent_path && !agent_path->empty()) command.path = *agent_path;
  return command;
}

std::optional<std::string> find_program(std::string_view program, std::string_view path) {
  while (true) {
    // Splits path at colons; the last entry is the one where end is npos.
    auto end = path.find(':');
    std::string_view entry = path.substr(0, end);
    // A relative entry would depend on the worker's working directory: never searched.
    if (!entry.empty() && entry.front() == '/') {
      std::string candidate(entry);
      // An entry /usr/bin with program codex gives /usr/bin/codex, and an entry that already ends
      // in / gets no second slash.
      if (candidate.back() != '/') candidate += '/';
      candidate += program;
      struct stat info {};
      // stat follows links, so a link to an executable regular file is accepted; directories and
      // non-executable files are skipped and the search goes on.
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (end == std::string_view::npos) return std::nullopt;
    path.remove_prefix(end + 1);
  }
}

std::optional<async::Command> agent_process(const AgentCommand& command) {
  std::string path;
  if (command.path) {
    path = *command.path;
  } else if (const char* ours = std::getenv("PATH"); ours != nullptr) {
    path = ours;
  }
  auto program = find_program(program_name(command.host), path);
  if (!program) return std::nullopt;
  async::Command process;
  process.program = std::move(*program);
  process.args = command.args;
  process.env = agent_environment(command);
  // The child reads no input from us and runs in a new process group of its own.
  process.stdin_mode = async::InputMode::null;
  process.new_process_group = true;
  return process;
}

boost::asio::awaitable<CommandResult> command_output(boost::asio::thread_pool& pool, AgentCommand command,
                                                     std::chrono::steady_clock::duration time_bound) {
  auto process = agent_process(command);
  // A program that was not found is reported with the system's ENOENT text.
  if (!process) co_return Unexpected(CommandFailure{CommandFailure::Kind::not_found, os_error_text(ENOENT)});
  // Named before the wait: g++ 12 corrupts temporaries handed to a coroutine inside co_await.
  auto running = async::run_with_timeout_async(pool, std::move(*process), time_bound, async::RunLimits{});
  auto run = co_await std::move(running);
  // A start failure comes first, then a timeout; status is dereferenced only for a run that
  // finished in time.
  if (!run) co_return Unexpected(CommandFailure{CommandFailure::Kind::start, start_failure_text(run.error().error)});
  if (run->timed_out()) co_return Unexpected(CommandFailure{CommandFailure::Kind::timed_out, std::string(kTimedOut)});
  co_return CommandOutput{*run->status, std::move(run->stdout_data), std::move(run->stderr_data)};
}

namespace {

bool is_missing_server_line(McpHost host, std::string_view line) {
  // Invalid UTF-8 never matches, so arbitrary bytes on stderr cannot be taken for the missing
  // message.
  if (!common::is_valid_utf8(line)) return false;
  std::string_view text = common::trim_white_space(line);
  const std::string name(kMcpServerName);
  // Codex has one exact message; Claude Code has four forms, two of them matched by prefix because
  // a list of servers or a suggestion follows the name.
  if (host == McpHost::codex) return text == "Error: No MCP server named '" + name + "' found.";
  return text == "No MCP server found with name: " + name ||
         text == "No MCP server named \"" + name + "\". Run `claude mcp add` to add one." ||
         starts_with(text, "No MCP server named \"" + name + "\". Configured servers: ") ||
         starts_with(text, "No MCP server named \"" + name + "\". Did you mean \"");
}

}  // namespace

// The answer is one line of the standard error: the agents print warnings of their own around it
// (Codex warns on every command when it cannot write beside its home, for example).
bool missing_server(McpHost host, std::string_view stderr_data) {
  // Each LF-separated line is tested on its own, and one matching line among other warnings is
  // enough.
  while (!stderr_data.empty()) {
    const std::size_t end = stderr_data.find('\n');
    if (is_missing_server_line(host, stderr_data.substr(0, end))) return true;
    if (end == std::string_view::npos) break;
    stderr_data.remove_prefix(end + 1);
  }
  return false;
}

bool configuration_is_readable(McpHost host, std::string_view stdout_data) {
  if (host == McpHost::codex) {
    auto entry = parse_json(stdout_data);
    return entry && codex_entry_is_readable(*entry);
  }
  // Claude Code's output is readable only when it is valid UTF-8 with exactly one line starting
  // with "URL: "; with none or two such lines it is unreadable.
  if (!common::is_valid_utf8(stdout_data)) return false;
  std::size_t url_lines = 0;
  for (auto line : trimmed_lines(stdout_data)) url_lines += starts_with(line, "URL: ") ? 1 : 0;
  return url_lines == 1;
}

bool configured_url_matches(McpHost host, std::string_view stdout_data, std::string_view url) {
  if (host == McpHost::codex) {
    auto entry = parse_json(stdout_data);
    if (!entry) return false;
    const auto* name = entry->find("name");
    const auto* enabled = entry->find("enabled");
    const auto* transport = entry->find("transport");
    const auto* type = transport != nullptr ? transport->find("type") : nullptr;
    const auto* configured = transport != nullptr ? transport->find("url") : nullptr;
    auto is = [](const common::json::Value* v, std::string_view text) {
      return v != nullptr && v->if_string() != nullptr && *v->if_string() == text;
    };
    // Beyond being readable, a match needs enabled set to true, a streamable_http transport and
    // exactly this url; a disabled entry or a stdio entry counts as another server.
    return is(name, kMcpServerName) && enabled != nullptr && enabled->is_bool() && enabled->as_bool() &&
           is(type, "streamable_http") && is(configured, url);
  }
  bool seen = false;
  bool matched = false;
  for (auto line : trimmed_lines(stdout_data)) {
    if (!starts_with(line, "URL: ")) continue;
    // A second URL line makes the output ambiguous, so it never matches.
    if (seen) return false;
    seen = true;
    // substr(5) skips "URL: ", so the line "URL: X" matches only when url is exactly X after
    // trimming.
    matched = line.substr(5) == url;
  }
  return matched;
}

McpStatus classify_status(McpHost host, const CommandResult& result, std::string_view url) {
  // A command that could not run gives host_unavailable only when the program was not found; start
  // failures and timeouts give check_failed.
  if (!result) {
    return result.error().kind == CommandFailure::Kind::not_found ? McpStatus::host_unavailable
                                                                  : McpStatus::check_failed;
  }
  // A failed exit counts as missing only when stderr carries the agent's missing-server line; any
  // other failure is check_failed.
  if (!result->status.success()) {
    return missing_server(host, result->stderr_data) ? McpStatus::missing : McpStatus::check_failed;
  }
  // Unreadable output is check_failed, and readable output with a different URL is
  // installed_for_another_server.
  if (!configuration_is_readable(host, result->stdout_data)) return McpStatus::check_failed;
  return configured_url_matches(host, result->stdout_data, url) ? McpStatus::installed
                                                                : McpStatus::installed_for_another_server;
}

Result<void, DesktopError> installation_result(McpHost host, McpStatus status, std::string_view add_stderr) {
  if (status == McpStatus::installed) return {};
  // The add command's stderr is appended, so the error also shows what the agent printed while
  // adding.
  return Unexpected(rejected(host, "MCP installation could not confirm the saved endpoint (" +
                                       std::string(debug_name(status)) + "). " + trimmed_lossy(add_stderr)));
}

boost::asio::awaitable<McpStatus> mcp_status_url_with_path(boost::asio::thread_pool& pool, McpHost host,
                                                           std::string url, std::optional<std::string> agent_path,
                                                           std::chrono::steady_clock::duration time_bound) {
  auto running = command_output(pool, with_path(status_command(host), std::move(agent_path)), time_bound);
  auto result = co_await std::move(running);
  co_return log_status(host, classify_status(host, result, url));
}

boost::asio::awaitable<Result<McpInstallation, DesktopError>> install_mcp_url_with_path(
    boost::asio::thread_pool& pool, McpHost host, std::string url, std::optional<std::string> agent_path,
    std::chrono::steady_clock::duration time_bound) {
  // Every step shares the same pool, agent path and time bound.
  auto run = [&](AgentCommand command) {
    return command_output(pool, with_path(std::move(command), agent_path), time_bound);
  };

  auto checking = run(status_command(host));
  auto current = co_await std::move(checking);
  if (!current) co_return Unexpected(failure_error(host, current.error()));
  bool replace = false;
  // A failed check is accepted only when it reports our server as missing, and then the add runs
  // without a remove.
  if (!current->status.success()) {
    if (!missing_server(host, current->stderr_data)) {
      co_return Unexpected(rejected(host, "MCP configuration check failed: " + trimmed_lossy(current->stderr_data)));
    }
  } else if (!configuration_is_readable(host, current->stdout_data)) {
    // Output that cannot be read stops the install before any change, so an entry that was never
    // understood is never removed.
    co_return Unexpected(rejected(host, "Unrecognized MCP configuration output; configuration was not changed"));
  } else if (configured_url_matches(host, current->stdout_data, url)) {
    co_return McpInstallation::already_present;
  } else {
    // A readable entry with a different URL is removed first and then added again with url.
    replace = true;
  }

  if (replace) {
    auto removing = run(remove_command(host));
    auto removed = co_await std::move(removing);
    // Found a moment ago: a program gone now fails like any other start failure.
    if (!removed) co_return Unexpected(rejected(host, removed.error().text));
    // If the remove exits with a failure, the install stops before the add and the old entry stays
    // in place.
    if (!removed->status.success()) co_return Unexpected(rejected(host, trimmed_lossy(removed->stderr_data)));
  }

  auto adding = run(install_command(host, url));
  auto added = co_await std::move(adding);
  // Only a failure to run the add stops the install here.
  if (!added) co_return Unexpected(failure_error(host, added.error()));
  // The add command's exit status proves nothing: only the entry read back does.
  auto confirming = run(status_command(host));
  auto confirmed = co_await std::move(confirming);
  // The confirming status is logged like a plain check and must be installed; any other status
  // becomes an error that names the status and includes the add command's stderr.
  auto status = log_status(host, classify_status(host, confirmed, url));
  auto result = installation_result(host, status, added->stderr_data);
  if (!result) co_return Unexpected(std::move(result).error());
  co_return McpInstallation::changed;
}

}  // namespace norvane::desktop
