/*
 * Tests the agent connection tasks against fake agent programs inside a temporary directory. The
 * fixture builds Paths and a BackgroundContext from that directory, using an application store, a
 * two-thread pool and a test loop. connect mimics the install task after admission: it marks setup
 * as started in the store and then runs install_agent to the end. Each test then checks the
 * store's setup status, connection states, notifications and installed skill copy, plus the
 * diagnostic log file.
 */
#include "macos/agent_tasks.h"

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>
#include <fstream>

#include "async/tests/loop.h"
#include "common/tests/temporary_directory.h"
#include "desktop-common/agents/tests/agent_programs.h"
#include "desktop-common/agents/tests/fake_agents.h"
#include "macos/command_failure.h"

namespace norvane::macos {
namespace {

namespace fs = std::filesystem;
using desktop::McpHost;
using desktop::McpStatus;
using desktop::NotificationKind;
using desktop::StatusKind;
using desktop::StatusLine;
using desktop::testing::FakeAgents;
constexpr auto kCodex = McpHost::codex;
constexpr auto kClaude = McpHost::claude_code;
// Matches the default MCP port from the start-up constants, so the fake entries compare against
// the URL the tasks write.
const std::string kUrl = "http://127.0.0.1:17633/mcp";
const std::string kSkill = "---\nname: agent-chat-recall\ndescription: test copy\n---\nUse the tools.\n";

class AgentTasksTest : public ::testing::Test {
 protected:
  // Every test starts with a valid bundled skill; tests that need it broken overwrite it.
  void SetUp() override {
    fs::create_directories(paths().bundled_skills / "agent-chat-recall");
    set_bundled_skill(kSkill);
  }

  // Built anew on each call from the members, so changing manage_mcp before a call affects the
  // paths and contexts made after it. agent_path comes from FakeAgents, so only the fake programs
  // can be found.
  Paths paths() const {
    Paths p;
    p.home = dir.path() / "home";
    p.state = dir.path() / "state/state.json";
    p.log = dir.path() / "state/norvane.log";
    p.bundled_skills = dir.path() / "norvane-skills";
    p.manage_mcp = manage_mcp;
    p.agent_path = agents.path();
    return p;
  }
  BackgroundContext context() const {
    return BackgroundContext{desktop::NorvaneClient::create_ephemeral("http://127.0.0.1:1").value(),
                             paths(),
                             kUrl,
                             store,
                             nullptr,
                             manage_mcp};
  }
  void set_bundled_skill(const std::string& body) const {
    // trunc makes each call replace the previous body, including with an empty one.
    std::ofstream(paths().bundled_skills / "agent-chat-recall/SKILL.md", std::ios::binary | std::ios::trunc) << body;
  }
  fs::path skill(McpHost host) const { return desktop::skill_target_directory(paths().home, host) / "SKILL.md"; }

  // One connection, as the install task runs it after admission.
  void connect(McpHost host) {
    // install_agent expects the store to show the connection under way; the tests check that flag
    // is cleared afterwards.
    store.mcp_setup_started(host);
    loop.block_on(install_agent(context(), host, pool));
  }
  std::shared_ptr<const desktop::AppSnapshot> snapshot() const { return store.snapshot(); }
  std::vector<NotificationKind> notifications() const {
    std::vector<NotificationKind> kinds;
    for (const auto& n : snapshot()->notifications) kinds.push_back(n.kind);
    return kinds;
  }
  std::string log() const { return FakeAgents::read(paths().log); }

  norvane::testing::TemporaryDirectory dir;
  FakeAgents agents;
  bool manage_mcp = true;
  desktop::ApplicationStore store = desktop::ApplicationStore::create();
  // Two threads let the tasks' blocking work run beside the loop.
  boost::asio::thread_pool pool{2};
  async::testing::Loop loop;
};

// No stateful fake is created, so the program is missing: both hosts read as unavailable, the
// failure is logged with a newline, and nothing is notified.
TEST_F(AgentTasksTest, ProgramNotOnThePath) {
  connect(kCodex);
  const std::string text = "Codex: codex is not installed or is not available on PATH";
  EXPECT_EQ(snapshot()->setup_status, StatusLine::agent_setup_failed(kCodex, text));
  EXPECT_FALSE(snapshot()->mcp_setup.codex);
  EXPECT_EQ(snapshot()->mcp, (desktop::McpUpdate{McpStatus::host_unavailable, McpStatus::host_unavailable}));
  EXPECT_EQ(log(), text + "\n");
  EXPECT_TRUE(notifications().empty());
}

TEST_F(AgentTasksTest, ConnectionOutcomes) {
  const std::string old_skill = "old skill\n", edited = "my notes\n";
  struct Case {
    std::string name;
    std::optional<std::string> entry;      // the entry before
    std::optional<std::string> copy;       // the installed skill before
    std::optional<std::string> record_of;  // what the install record proves
    bool restart_required;
    std::string copy_after;
  };
  // A restart is required when the entry is rewritten or the skill copy is replaced. A record
  // proves a copy came from us, so the old recorded copy is replaced. An edited copy without a
  // record is left as it is.
  const Case cases[] = {
      {"new entry, new skill", std::nullopt, std::nullopt, std::nullopt, true, kSkill},
      {"right entry, same skill", kUrl, kSkill, std::nullopt, false, kSkill},
      {"entry elsewhere, same skill", "http://127.0.0.1:9/mcp", kSkill, kSkill, true, kSkill},
      {"right entry, our old skill", kUrl, old_skill, old_skill, true, kSkill},
      {"right entry, edited skill", kUrl, edited, std::nullopt, false, edited},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Home and store are reset per case, so each row starts without earlier notifications or
    // copies.
    fs::remove_all(paths().home);
    store = desktop::ApplicationStore::create();
    agents.stateful(kClaude);
    agents.set_entry(kClaude, c.entry.value_or(""));
    // An empty entry is written first and its file then removed, so that row starts with no entry
    // at all.
    if (!c.entry) fs::remove(agents.root() / "claude.url");
    if (c.copy) {
      fs::create_directories(skill(kClaude).parent_path());
      std::ofstream(skill(kClaude), std::ios::binary) << *c.copy;
    }
    if (c.record_of) {
      ASSERT_TRUE(desktop::write_record(skill(kClaude).parent_path(), desktop::digest(*c.record_of)).ok());
    }

    connect(kClaude);
    EXPECT_EQ(snapshot()->setup_status, StatusLine::of(StatusKind::agent_setup_updated));
    EXPECT_FALSE(snapshot()->mcp_setup.claude_code);
    EXPECT_EQ(snapshot()->mcp.claude_code, McpStatus::installed);
    EXPECT_EQ(agents.entry(kClaude), kUrl);
    EXPECT_EQ(FakeAgents::read(skill(kClaude)), c.copy_after);
    EXPECT_EQ(notifications(), c.restart_required ? std::vector{NotificationKind::restart_required(kClaude)}
                                                  : std::vector<NotificationKind>{});
  }
  EXPECT_EQ(log(), "");
}

TEST_F(AgentTasksTest, SkillFailuresEndTheConnection) {
  agents.stateful(kCodex);
  fs::create_directories(skill(kCodex).parent_path().parent_path());
  // A plain file stands where the skill directory should be, so the skill step fails after the
  // entry is already written.
  std::ofstream(skill(kCodex).parent_path()) << "a file";
  connect(kCodex);
  const std::string text =
      "Codex: could not install chat recall: " + skill(kCodex).parent_path().string() + " is not a skill directory";
  EXPECT_EQ(snapshot()->setup_status, StatusLine::agent_setup_failed(kCodex, text));
  EXPECT_EQ(snapshot()->mcp.codex, McpStatus::installed) << "the entry stays";
  EXPECT_EQ(log(), text + "\n");

  fs::remove(skill(kCodex).parent_path());
  // After the obstacle is removed, an empty bundled skill is the next failure reported.
  set_bundled_skill("");
  connect(kCodex);
  EXPECT_EQ(snapshot()->setup_status,
            StatusLine::agent_setup_failed(kCodex,
                                           "Codex: could not install chat recall: the bundled agent-chat-recall "
                                           "skill is empty"));
}

// With management off, the fake programs must record no calls, the home is never created and both
// hosts read as unavailable.
TEST_F(AgentTasksTest, WithoutAgentManagementNoProgramRuns) {
  manage_mcp = false;
  agents.stateful(kCodex);
  agents.stateful(kClaude);
  store.mcp(McpStatus::installed, McpStatus::installed);
  connect(kCodex);
  EXPECT_EQ(snapshot()->setup_status, StatusLine::of(StatusKind::agent_setup_unavailable));
  EXPECT_FALSE(snapshot()->mcp_setup.codex);
  loop.block_on(update_connected_skills(store, paths(), pool));
  EXPECT_FALSE(fs::exists(paths().home));
  loop.block_on(refresh_mcp_status(store, kUrl, paths(), pool));
  EXPECT_EQ(snapshot()->mcp, (desktop::McpUpdate{McpStatus::host_unavailable, McpStatus::host_unavailable}));
  EXPECT_EQ(agents.calls(kCodex) + agents.calls(kClaude), "");
}

TEST_F(AgentTasksTest, StartUpRefreshAndSkillUpdate) {
  agents.stateful(kCodex);
  agents.set_entry(kCodex, kUrl);
  agents.stateful(kClaude);
  loop.block_on(refresh_mcp_status(store, kUrl, paths(), pool));
  // Only kCodex has the right entry, so only it reads installed; kClaude has no entry and reads
  // missing.
  EXPECT_EQ(snapshot()->mcp, (desktop::McpUpdate{McpStatus::installed, McpStatus::missing}));

  loop.block_on(update_connected_skills(store, paths(), pool));
  EXPECT_EQ(FakeAgents::read(skill(kCodex)), kSkill);
  // The update touches only hosts the store shows as installed.
  EXPECT_FALSE(fs::exists(skill(kClaude).parent_path())) << "only connected agents";
  EXPECT_EQ(notifications(), std::vector{NotificationKind::restart_required(kCodex)});
  loop.block_on(update_connected_skills(store, paths(), pool));
  EXPECT_EQ(notifications().size(), 1u) << "unchanged: no notification";

  set_bundled_skill("");
  // An update failure becomes a generic notification, while the detailed text goes to the log
  // only.
  loop.block_on(update_connected_skills(store, paths(), pool));
  EXPECT_EQ(notifications().back(), NotificationKind::action_failed(std::string(kSkillUpdateFailedText)));
  EXPECT_EQ(log(), "Codex: could not update chat recall: the bundled agent-chat-recall skill is empty\n");
}

TEST_F(AgentTasksTest, TaskServesItsQueueUntilClosed) {
  agents.stateful(kCodex);
  // A capacity of one lets each send wait until the task has taken the previous request.
  auto [sender, queue] = async::channel<std::monostate>(1);
  auto task = loop.spawn(run_install_commands(context(), queue, kCodex, pool));
  store.mcp_setup_started(kCodex);
  ASSERT_TRUE(loop.block_on(sender.send({})).ok());
  ASSERT_TRUE(loop.run_until([&] { return !snapshot()->mcp_setup.codex; }));
  EXPECT_EQ(snapshot()->setup_status, StatusLine::of(StatusKind::agent_setup_updated));
  store.mcp_setup_started(kCodex);
  ASSERT_TRUE(loop.block_on(sender.send({})).ok());
  // Dropping the sender closes the queue, which is what lets the task finish.
  sender = {};
  ASSERT_TRUE(loop.run_until([&] { return task.is_finished(); }));
  EXPECT_FALSE(snapshot()->mcp_setup.codex);
  EXPECT_EQ(notifications().size(), 1u) << "the second connection changed nothing";
}

TEST_F(AgentTasksTest, ConnectionCutShortIsReportedInterrupted) {
  const fs::path started = agents.root() / "started", release = agents.root() / "release";
  // The script marks that it started, then waits for the release file, so the abort lands while
  // the program is still running.
  agents.script(kCodex, "touch '" + started.string() + "'\nwhile [ ! -f '" + release.string() +
                            "' ]; do sleep 0.02; done\nexit 1\n");
  store.mcp_setup_started(kCodex);
  auto task = loop.spawn(install_agent(context(), kCodex, pool));
  ASSERT_TRUE(loop.run_until([&] { return fs::exists(started); }));
  task.abort();
  ASSERT_TRUE(loop.run_until([&] { return task.is_finished(); }));
  // The release lets the orphaned script exit once the task has been checked as finished.
  std::ofstream(release) << "";
  EXPECT_FALSE(snapshot()->mcp_setup.codex);
  EXPECT_EQ(snapshot()->setup_status, StatusLine::agent_setup_failed(kCodex, std::string(kInterruptedText)));
}

// Both agents connected through their real programs in a throwaway home.
TEST_F(AgentTasksTest, RealAgentsAreConnected) {
  auto bin = desktop::testing::installed_programs();
  if (bin.empty()) GTEST_SKIP() << "the pinned agent programs are not installed; run scripts/install-mcp-clients.sh";
  // HOME, TMPDIR and CODEX_HOME are pointed away from the user's own, so the real programs write
  // only inside the temporary directory.
  desktop::testing::ScopedEnvironment environment;
  fs::create_directories(paths().home);
  fs::create_directories(dir.path() / "tmp");
  environment.set("HOME", paths().home.string());
  environment.set("TMPDIR", (dir.path() / "tmp").string());
  environment.set("CODEX_HOME", std::nullopt);
  // The agents find their programs through the agent search path alone.
  const std::string agent_path = bin.string() + ":/usr/bin:/bin";
  auto with_agents = [&] {
    auto c = context();
    c.paths.agent_path = agent_path;
    return c;
  };
  for (auto host : {kCodex, kClaude}) {
    store.mcp_setup_started(host);
    loop.block_on(install_agent(with_agents(), host, pool));
    EXPECT_EQ(snapshot()->setup_status, StatusLine::of(StatusKind::agent_setup_updated));
    EXPECT_EQ(FakeAgents::read(skill(host)), kSkill);
  }
  EXPECT_EQ(snapshot()->mcp, (desktop::McpUpdate{McpStatus::installed, McpStatus::installed}));
  // Both connections are new, so each adds one restart notice in connection order.
  EXPECT_EQ(notifications(),
            (std::vector{NotificationKind::restart_required(kCodex), NotificationKind::restart_required(kClaude)}));
}

}  // namespace
}  // namespace norvane::macos
