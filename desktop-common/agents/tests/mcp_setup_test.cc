/*
 * Tests the MCP setup functions against FakeAgents' scripted programs, which run on a search path
 * of their own. Plain tests fix the exact command lines, the readers of the agents' error and
 * status output, the installation error text and the program lookup. Fixture tests then drive
 * status and installation end to end. They check the exact calls each flow makes, the environment
 * the agent receives, and refusals that leave the configuration alone. They also check the time
 * bound that kills a hung program together with its process group.
 */
#include "desktop-common/agents/mcp_setup.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include <boost/asio/thread_pool.hpp>

#include "async/tests/loop.h"
#include "desktop-common/agents/tests/fake_agents.h"

namespace norvane::desktop {
namespace {

using testing::FakeAgents;
constexpr auto kCodex = McpHost::codex;
constexpr auto kClaude = McpHost::claude_code;
const std::string kUrl = "http://127.0.0.1:17633/mcp";

TEST(McpCommands, AreTheAgentsCommandLines) {
  EXPECT_EQ(status_command(kCodex).args, (std::vector<std::string>{"mcp", "get", "norvane", "--json"}));
  // The URL stays a single argument, space included.
  EXPECT_EQ(install_command(kCodex, "http://x y/mcp").args,
            (std::vector<std::string>{"mcp", "add", "norvane", "--url", "http://x y/mcp"}));
  EXPECT_EQ(remove_command(kCodex).args, (std::vector<std::string>{"mcp", "remove", "norvane"}));
  EXPECT_EQ(status_command(kClaude).args, (std::vector<std::string>{"--bare", "mcp", "get", "norvane"}));
  EXPECT_EQ(
      install_command(kClaude, kUrl).args,
      (std::vector<std::string>{"--bare", "mcp", "add", "--transport", "http", "--scope", "user", "norvane", kUrl}));
  EXPECT_EQ(remove_command(kClaude).args,
            (std::vector<std::string>{"--bare", "mcp", "remove", "norvane", "--scope", "user"}));
  EXPECT_EQ(with_path(status_command(kCodex), "/a:/b").path, "/a:/b");
  EXPECT_EQ(with_path(status_command(kCodex), std::nullopt).path, std::nullopt);
  // An empty agent path leaves PATH absent, the same as passing no path at all.
  EXPECT_EQ(with_path(status_command(kCodex), "").path, std::nullopt);
}

TEST(McpClassifiers, MissingEntryTexts) {
  struct Case {
    McpHost host;
    std::string text;
    bool missing;
  };
  // Codex's answer matches as a whole trimmed line, on any line and with carriage returns, so a
  // warning before it or a backtrace after it still means missing; more text on that line or
  // another name does not. Claude's answer has two forms, and the second may carry a run hint, a
  // server list or a suggestion. The name must be the one asked about, and a line that is not
  // valid UTF-8 never matches, though such a line elsewhere does no harm.
  const Case cases[] = {
      {kCodex, "Error: No MCP server named 'norvane' found.\n", true},
      {kCodex, "  Error: No MCP server named 'norvane' found.  ", true},
      {kCodex, "Error: No MCP server named 'norvane' found.\n\nStack backtrace:\n   0: <unknown>\n", true},
      {kCodex, "WARNING: proceeding, even though we could not create PATH aliases\r\nError: No MCP server named 'norvane' found.\r\n", true},
      {kCodex, "Error: No MCP server named 'norvane' found. Retry later.", false},
      {kCodex, "Error: No MCP server named 'other' found.", false},
      {kClaude, "No MCP server found with name: norvane", true},
      {kClaude, "No MCP server named \"norvane\". Run `claude mcp add` to add one.\n", true},
      {kClaude, "No MCP server named \"norvane\". Configured servers: other, more", true},
      {kClaude, "No MCP server named \"norvane\". Did you mean \"norvan\"? Run `claude mcp list`.", true},
      {kClaude, "No MCP server named \"other\". Did you mean \"norvane\"?", false},
      {kClaude, "No MCP server named \"norvane\". Configured servers:", false},  // trimmed: no final blank
      {kClaude, "No MCP server named \"norvane\". Did you mean \"x\"? \xff", false},
      {kClaude, "Error: No MCP server named 'norvane' found.", false},
      {kClaude, "\xff warning\nNo MCP server found with name: norvane\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(missing_server(c.host, c.text), c.missing) << c.text;
}

TEST(McpClassifiers, StatusOutputs) {
  struct Case {
    McpHost host;
    std::string output;
    bool readable;
    bool matches;
  };
  auto codex = [](std::string enabled, std::string transport) {
    return R"({"name":"norvane","enabled":)" + enabled + R"(,"transport":)" + transport + "}\n";
  };
  const std::string http = R"({"type":"streamable_http","url":")" + kUrl + R"("})";
  // Codex output here is readable as JSON for the entry norvane with a boolean enabled and either
  // streamable HTTP with a url or stdio with a command, and matches when enabled, streamable HTTP
  // and the exact url. Claude output is readable with exactly one URL line, indented or not, and
  // matches on the exact URL; an invalid UTF-8 line makes it unreadable, yet the URL still
  // matches.
  const Case cases[] = {
      {kCodex, codex("true", http), true, true},
      {kCodex, codex("false", http), true, false},
      {kCodex, codex("true", R"({"type":"streamable_http","url":"http://127.0.0.1:1/mcp"})"), true, false},
      {kCodex, codex("true", R"({"type":"stdio","command":"norvane-mcp","args":[]})"), true, false},
      {kCodex, codex("true", R"({"type":"stdio"})"), false, false},
      {kCodex, codex("\"yes\"", http), false, false},
      {kCodex, codex("true", R"({"type":"sse","url":"x"})"), false, false},
      {kCodex, R"({"name":"other","enabled":true,"transport":)" + http + "}", false, false},
      {kCodex, "URL: " + kUrl, false, false},
      {kClaude, "norvane:\n  Scope: User config\n  Status: ✔ Connected\n  Type: http\n  URL: " + kUrl + "\n", true,
       true},
      {kClaude, "  URL: " + kUrl + "/\n", true, false},
      {kClaude, "URL: " + kUrl + "\nURL: " + kUrl + "\n", false, false},
      {kClaude, "norvane:\n  Type: stdio\n  Command: norvane-mcp\n", false, false},
      {kClaude, "URL: " + kUrl + "\n\xff\n", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(configuration_is_readable(c.host, c.output), c.readable) << c.output;
    EXPECT_EQ(configured_url_matches(c.host, c.output, kUrl), c.matches) << c.output;
  }
}

TEST(McpClassifiers, InstallationResultNamesTheStatus) {
  EXPECT_TRUE(installation_result(kCodex, McpStatus::installed, "anything").ok());
  // A status other than installed becomes an error that names the status's debug name in
  // parentheses and the add command's trimmed error output.
  auto failed = installation_result(kClaude, McpStatus::missing, "  added?\n");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(
      failed.error().display(),
      "claude rejected its MCP configuration: MCP installation could not confirm the saved endpoint (Missing). added?");
}

TEST(FindProgram, TakesTheFirstExecutableFileOfAbsoluteEntries) {
  FakeAgents agents;
  // This path entry holds a directory named codex, which the lookup must skip.
  std::filesystem::create_directories(agents.root() / "dir/codex");  // a directory is not a program
  std::ofstream(agents.root() / "plain") << "not executable";
  // Written without execute permission and then renamed into bin, so bin holds a codex that cannot
  // be run.
  std::filesystem::rename(agents.root() / "plain", agents.bin() / "codex");
  std::string later = (agents.root() / "later").string();
  std::filesystem::create_directories(later);
  std::ofstream(later + "/codex") << "#!/bin/sh\n";
  ::chmod((later + "/codex").c_str(), 0755);
  // Entries in order: a relative one, the directory holding codex as a directory, an empty one,
  // bin with the non-executable codex, and later with the executable codex, which is the one
  // returned.
  std::string path = "relative:" + (agents.root() / "dir").string() + "::" + agents.bin().string() + ":" + later;
  EXPECT_EQ(find_program("codex", path), later + "/codex");
  EXPECT_EQ(find_program("claude", path), std::nullopt);
}

class McpSetupTest : public ::testing::Test {
 protected:
  McpStatus status(McpHost host, std::chrono::milliseconds bound = std::chrono::seconds(15)) {
    return loop.block_on(mcp_status_url_with_path(pool, host, kUrl, agents.path(), bound));
  }
  Result<McpInstallation, DesktopError> install(McpHost host,
                                                std::chrono::milliseconds bound = std::chrono::seconds(15)) {
    return loop.block_on(install_mcp_url_with_path(pool, host, kUrl, agents.path(), bound));
  }
  static std::string message(const Result<McpInstallation, DesktopError>& r) { return r ? "ok" : r.error().display(); }

  boost::asio::thread_pool pool{2};
  async::testing::Loop loop;
  FakeAgents agents;
};

TEST_F(McpSetupTest, ProgramNotOnThePath) {
  // No script is written, so the lookup fails: status reports the host unavailable, and install
  // fails with that kind and the program's name.
  for (auto host : {kCodex, kClaude}) {
    EXPECT_EQ(status(host), McpStatus::host_unavailable);
    auto r = install(host);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), DesktopError::Kind::mcp_host_unavailable);
    EXPECT_EQ(r.error().display(), std::string(program_name(host)) + " is not installed or is not available on PATH");
  }
}

TEST_F(McpSetupTest, MissingThenInstalledThenUnchanged) {
  for (auto host : {kCodex, kClaude}) {
    agents.stateful(host);
    EXPECT_EQ(status(host), McpStatus::missing);
    EXPECT_EQ(install(host).value(), McpInstallation::changed);
    EXPECT_EQ(agents.entry(host), kUrl);
    EXPECT_EQ(status(host), McpStatus::installed);
    EXPECT_EQ(install(host).value(), McpInstallation::already_present);
  }
  // Codex's log: status gets once; the first install gets, adds and gets again to confirm; status
  // gets once more; the second install stops after one get, finding the entry already present.
  EXPECT_EQ(agents.calls(kCodex), "mcp get norvane --json\nmcp get norvane --json\nmcp add norvane --url " + kUrl +
                                      "\nmcp get norvane --json\nmcp get norvane --json\nmcp get norvane --json\n");
}

TEST_F(McpSetupTest, WarningsOnStandardErrorLeaveTheAnswer) {
  for (auto host : {kCodex, kClaude}) {
    // The hook prints a warning to standard error before every answer; missing is still recognised
    // and successful output is unaffected.
    agents.stateful(host, "echo 'WARNING: proceeding, even though we could not create PATH aliases' >&2");
    EXPECT_EQ(status(host), McpStatus::missing);
    EXPECT_EQ(install(host).value(), McpInstallation::changed);
    EXPECT_EQ(status(host), McpStatus::installed);
  }
}

TEST_F(McpSetupTest, AnotherUrlIsRemovedThenAdded) {
  for (auto host : {kCodex, kClaude}) {
    agents.stateful(host);
    agents.set_entry(host, "http://127.0.0.1:9/mcp");
    EXPECT_EQ(status(host), McpStatus::installed_for_another_server);
    EXPECT_EQ(install(host).value(), McpInstallation::changed);
    EXPECT_EQ(agents.entry(host), kUrl);
  }
  // After its get, install removes the old entry before adding, because the scripted claude
  // refuses to add a name it already has; it then reads the entry back once.
  EXPECT_EQ(agents.calls(kClaude),
            "--bare mcp get norvane\n--bare mcp get norvane\n--bare mcp remove norvane --scope user\n"
            "--bare mcp add --transport http --scope user norvane " +
                kUrl + "\n--bare mcp get norvane\n");
}

TEST_F(McpSetupTest, CommandsGetTheAgentPathAndNoBacktraces) {
  std::string seen = (agents.root() / "env").string();
  for (auto host : {kCodex, kClaude}) {
    // The script dumps its environment and exits 3 with no output, which status reads as a failed
    // check.
    agents.script(host, "env > '" + seen + "'\nexit 3\n");
    ::setenv("RUST_BACKTRACE", "full", 1);
    ::setenv("RUST_LIB_BACKTRACE", "1", 1);
    EXPECT_EQ(status(host), McpStatus::check_failed);
    ::unsetenv("RUST_LIB_BACKTRACE");
    std::string env = FakeAgents::read(seen);
    // The agent receives exactly the agent path as PATH, RUST_BACKTRACE forced to 0 over the
    // caller's value, no RUST_LIB_BACKTRACE, and CLAUDE_CODE_SIMPLE=1 only when it is claude.
    EXPECT_NE(env.find("\nPATH=" + agents.path() + "\n"), std::string::npos) << env;
    EXPECT_NE(env.find("\nRUST_BACKTRACE=0\n"), std::string::npos) << env;
    EXPECT_EQ(env.find("RUST_LIB_BACKTRACE"), std::string::npos) << env;
    EXPECT_EQ(env.find("CLAUDE_CODE_SIMPLE=1") != std::string::npos, host == kClaude) << env;
  }
}

TEST_F(McpSetupTest, UnrecognisedOutputChangesNothing) {
  // The hook answers every get with two URL lines and exits successfully.
  agents.stateful(kClaude, "[ \"$2 $3\" = 'mcp get' ] && { printf '  URL: a\\n  URL: b\\n'; exit 0; }");
  EXPECT_EQ(status(kClaude), McpStatus::check_failed);
  EXPECT_EQ(
      message(install(kClaude)),
      "claude rejected its MCP configuration: Unrecognized MCP configuration output; configuration was not changed");
  // Only the two gets ran: neither remove nor add follows an unreadable answer.
  EXPECT_EQ(agents.calls(kClaude), "--bare mcp get norvane\n--bare mcp get norvane\n");
}

TEST_F(McpSetupTest, FailedChecksAreRefusedWithTheirErrorOutput) {
  // Not valid UTF-8: never the missing-entry text, and shown leniently decoded.
  agents.stateful(kClaude, "printf 'No MCP server found with name: norvane\\377\\n' >&2; exit 1");
  EXPECT_EQ(status(kClaude), McpStatus::check_failed);
  // The error output is shown with the invalid byte replaced by U+FFFD.
  EXPECT_EQ(message(install(kClaude)),
            "claude rejected its MCP configuration: MCP configuration check failed: No MCP server found with name: "
            "norvane\xEF\xBF\xBD");
  // A program killed by a signal also counts as a failed check.
  agents.stateful(kCodex, "kill -9 $$");
  EXPECT_EQ(status(kCodex), McpStatus::check_failed);
}

TEST_F(McpSetupTest, AddThatLeavesNoEntryIsNotConfirmed) {
  // claude's add exits 0 and prints to standard error but leaves no entry, so the read-back finds
  // it missing.
  agents.stateful(kClaude, "[ \"$3\" = add ] && { echo ' saved, honestly ' >&2; exit 0; }");
  EXPECT_EQ(message(install(kClaude)),
            "claude rejected its MCP configuration: MCP installation could not confirm the saved endpoint (Missing). "
            "saved, honestly");
}

TEST_F(McpSetupTest, RemoveFailureStopsTheInstallation) {
  // Codex's remove fails, so install stops before add, returns the remove's error output and keeps
  // the old entry.
  agents.stateful(kCodex, "[ \"$2\" = remove ] && { echo 'config is read-only' >&2; exit 1; }");
  agents.set_entry(kCodex, "http://elsewhere/mcp");
  EXPECT_EQ(message(install(kCodex)), "codex rejected its MCP configuration: config is read-only");
  EXPECT_EQ(agents.entry(kCodex), "http://elsewhere/mcp");
}

TEST_F(McpSetupTest, HangIsKilledWithItsGroupAtTheBound) {
  std::string pids = (agents.root() / "pids").string();
  // The script starts a background sleep, records its pid and waits on it, so it outlives the 300
  // ms bound.
  agents.script(kCodex, "sleep 60 &\necho $! > '" + pids + "'\nwait\n");
  EXPECT_EQ(status(kCodex, std::chrono::milliseconds(300)), McpStatus::check_failed);
  pid_t grandchild = std::stoi(FakeAgents::read(pids));
  // Killed with the launcher: gone, or a zombie left for init to reap. A busy machine may take a
  // moment to deliver the signal, so its effect is awaited (the sleep would outlive any wait here).
  auto killed = [](const std::string& stat) { return stat.empty() || stat.find(") Z ") != std::string::npos; };
  // In /proc/<pid>/stat the command name in parentheses is followed by the state letter, Z for a
  // zombie; a file that cannot be read reads as empty.
  std::string stat = FakeAgents::read("/proc/" + std::to_string(grandchild) + "/stat");
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !killed(stat) && std::chrono::steady_clock::now() < until;
       stat = FakeAgents::read("/proc/" + std::to_string(grandchild) + "/stat")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(killed(stat)) << stat;
  // Installation hits the same bound on its first get and reports the time-out text.
  EXPECT_EQ(message(install(kCodex, std::chrono::milliseconds(300))),
            "codex rejected its MCP configuration: agent configuration command timed out");
}

}  // namespace
}  // namespace norvane::desktop
