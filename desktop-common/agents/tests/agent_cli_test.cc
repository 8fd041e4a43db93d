// Agent setup against the real `codex` and `claude` programs, pinned in tests/data/agent_clis and
// installed by scripts/install-mcp-clients.sh. They are optional: without them these tests skip.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdlib>
#include <map>
#include <thread>

#include "async/tests/loop.h"
#include "common/tests/temporary_directory.h"
#include "common/tests/test_data.h"
#include "desktop-common/agents/mcp_setup.h"
#include "desktop-common/agents/tests/agent_programs.h"
#include "desktop-common/agents/tests/fake_agents.h"
#include "desktop-common/mcp/local_mcp/local_mcp_server.h"

namespace norvane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::FakeAgents;
using testing::installed_programs;
using testing::ScopedEnvironment;
constexpr auto kCodex = McpHost::codex;
constexpr auto kClaude = McpHost::claude_code;
const std::string kUrl = "http://127.0.0.1:17633/mcp";

// Each test gets its own home and temporary directory, where the agents keep their configuration;
// the variables changed through environment return to their old values when the fixture is
// destroyed.
class AgentCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bin = installed_programs();
    // installed_programs() is empty when the programs are missing or their install record differs
    // from the pinned lockfile.
    if (bin.empty()) GTEST_SKIP() << "the pinned agent programs are not installed; run scripts/install-mcp-clients.sh";
    fs::create_directories(home);
    fs::create_directories(dir.path() / "tmp");
    // A Codex home under TMPDIR makes codex print a warning before its answers.
    environment.set("HOME", home.string());
    // TMPDIR is a sibling of home, so the Codex home under HOME lies outside it.
    environment.set("TMPDIR", (dir.path() / "tmp").string());
    // Without CODEX_HOME, codex keeps its configuration under HOME, where the first test reads
    // .codex/config.toml.
    environment.set("CODEX_HOME", std::nullopt);
    environment.set("RUST_BACKTRACE", "1");  // must not reach codex
    // The pinned programs come first, ahead of any system copy; /usr/bin and /bin follow for the
    // system tools.
    path = bin.string() + ":/usr/bin:/bin";
  }

  McpStatus status(McpHost host) { return loop.block_on(mcp_status_url_with_path(pool, host, kUrl, path)); }
  Result<McpInstallation, DesktopError> install(McpHost host, const std::string& url = kUrl) {
    return loop.block_on(install_mcp_url_with_path(pool, host, url, path));
  }
  // Runs the agent's program with these arguments, as the user would.
  void run(McpHost host, std::vector<std::string> args) {
    auto result = loop.block_on(command_output(pool, AgentCommand{host, std::move(args), path}));
    // A failed start or a non-zero exit fails the test and shows the agent's error output; an
    // ASSERT here returns only from this helper, not from the test.
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(result->status.success()) << result->stderr_data;
  }

  // Declared first, so it is destroyed last: after the loop and pool have stopped and the
  // environment has been restored.
  norvane::testing::TemporaryDirectory dir{"norvane-agent-cli"};
  fs::path home = dir.path() / "home";
  fs::path bin;
  std::string path;
  ScopedEnvironment environment;
  boost::asio::thread_pool pool{2};
  async::testing::Loop loop;
};

TEST_F(AgentCliTest, CodexEntryIsInstalledOnceAndReplacedWhenItDiffers) {
  EXPECT_EQ(status(kCodex), McpStatus::missing);
  // A change is reported only once the entry read back is this server's.
  EXPECT_EQ(install(kCodex).value(), McpInstallation::changed);
  const fs::path config = home / ".codex/config.toml";
  // The file as the first installation wrote it; the second installation must leave it byte for
  // byte the same.
  const std::string written = FakeAgents::read(config);
  EXPECT_EQ(install(kCodex).value(), McpInstallation::already_present);
  EXPECT_EQ(FakeAgents::read(config), written);

  // Status still compares against kUrl, so the entry now counts as another server's and the next
  // install swaps it back.
  ASSERT_TRUE(install(kCodex, "http://127.0.0.1:9/mcp").ok());
  EXPECT_EQ(status(kCodex), McpStatus::installed_for_another_server);
  EXPECT_EQ(install(kCodex).value(), McpInstallation::changed);

  // Appending enabled = false to the file codex wrote disables the entry; a disabled entry counts
  // as another server even at the right URL, and install replaces it.
  std::ofstream(config, std::ios::app) << "enabled = false\n";
  EXPECT_EQ(status(kCodex), McpStatus::installed_for_another_server);
  EXPECT_EQ(install(kCodex).value(), McpInstallation::changed);
}

TEST_F(AgentCliTest, ClaudeEntryIsInstalledOnce) {
  EXPECT_EQ(status(kClaude), McpStatus::missing);
  EXPECT_EQ(install(kClaude).value(), McpInstallation::changed);
  EXPECT_EQ(install(kClaude).value(), McpInstallation::already_present);
  ASSERT_TRUE(install(kClaude, "http://127.0.0.1:9/mcp").ok());
  EXPECT_EQ(status(kClaude), McpStatus::installed_for_another_server);
}

// Entries with names near norvane add hints to claude's missing-entry answer, which must still
// read as missing; the streamed text names the hint each check covers.
TEST_F(AgentCliTest, ClaudeSuggestionsStillMeanMissing) {
  run(kClaude, {"--bare", "mcp", "add", "--scope", "user", "norvan", "--", "/bin/true"});
  EXPECT_EQ(status(kClaude), McpStatus::missing) << "Did you mean";
  // With only zzother left there is no close name, so claude lists the configured servers instead
  // of suggesting one.
  run(kClaude, {"--bare", "mcp", "add", "--scope", "user", "zzother", "--", "/bin/true"});
  run(kClaude, {"--bare", "mcp", "remove", "norvan", "--scope", "user"});
  EXPECT_EQ(status(kClaude), McpStatus::missing) << "Configured servers";
}

TEST_F(AgentCliTest, ClaudeStdioEntryIsNeverChanged) {
  // A stdio entry under our name is not an HTTP entry, so status is check_failed and install
  // refuses without touching .claude.json.
  run(kClaude, {"--bare", "mcp", "add", "--scope", "user", "norvane", "--", "/bin/true"});
  const std::string before = FakeAgents::read(home / ".claude.json");
  EXPECT_EQ(status(kClaude), McpStatus::check_failed);
  auto r = install(kClaude);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(
      r.error().display(),
      "claude rejected its MCP configuration: Unrecognized MCP configuration output; configuration was not changed");
  EXPECT_EQ(FakeAgents::read(home / ".claude.json"), before);
}

TEST_F(AgentCliTest, ClaudeConnectsToTheLocalServer) {
  boost::asio::io_context context;
  // Port 0 lets the system choose a free port, which url() then reports.
  auto server =
      local_mcp::LocalMcpServer::bind(context, 0, ApplicationStore::create(), home, dir.path() / "state.json").value();
  boost::asio::co_spawn(context, server->serve(), [](std::exception_ptr, Result<void, DesktopError>) {});
  std::thread serving([&] { context.run(); });

  EXPECT_EQ(install(kClaude, server->url()).value(), McpInstallation::changed);
  // The status command checks the entry's health: Claude Code speaks to the server itself.
  auto shown = loop.block_on(command_output(pool, with_path(status_command(kClaude), path)));
  // Stopped and joined before any ASSERT: an early return with serving still joinable would make
  // std::thread's destructor terminate the process.
  server->stop();
  serving.join();
  ASSERT_TRUE(shown.ok());
  EXPECT_NE(shown->stdout_data.find("Connected"), std::string::npos) << shown->stdout_data;
  EXPECT_NE(shown->stdout_data.find("URL: " + server->url()), std::string::npos) << shown->stdout_data;
}

}  // namespace
}  // namespace norvane::desktop
