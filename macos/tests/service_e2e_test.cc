// The whole service program through its real binary, with the fake interface from bin/e2e/.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "bench/chat_corpus.h"
#include "common/tests/temporary_directory.h"
#include "macos/tests/service_harness.h"

namespace norvane::macos {
namespace {

using namespace std::chrono_literals;
using norvane::testing::running;
using testing::FakeUi;
using testing::read_file;
using testing::Service;

TEST(ServiceEndToEnd, StandAloneRunStartsTheEngineAndStopsCleanly) {
  norvane::testing::TemporaryDirectory home;
  Service service(home.path());
  pid_t quickwit = service.ready_quickwit();
  EXPECT_EQ(service.wait_exit(), 0) << read_file(service.log());
  std::string launch = read_file(home.path() / "ui.json");
  EXPECT_TRUE(std::regex_search(launch, std::regex(R"("argv":\["--service","--build-commit","[0-9a-f]{40}")")))
      << launch;
  ASSERT_GT(quickwit, 0) << read_file(service.log());
  EXPECT_FALSE(running(quickwit));
}

// The test plays the interface over the fake's socket and talks to the MCP server meanwhile.
TEST(ServiceEndToEnd, TheMcpServerAnswersWhileSearchRunsAndStopsFirst) {
  norvane::testing::TemporaryDirectory home;
  FakeUi ui(home.path());
  Service service(home.path(), ui.env());
  ASSERT_TRUE(ui.accept());
  ASSERT_GT(service.ready_quickwit(), 0) << read_file(service.log());

  std::string answer = testing::post_mcp(
      service.mcp_port(), R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)"
                          R"("2025-06-18","capabilities":{},"clientInfo":{"name":"e2e","version":"1"}}})");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find("\"norvane-local\""), std::string::npos) << answer;
  std::string tools = testing::post_mcp(service.mcp_port(), R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
  EXPECT_NE(tools.find("\"list_project_chats\""), std::string::npos) << tools;

  ui.quit();
  EXPECT_EQ(service.wait_exit(), 0) << read_file(service.log());
  std::string log = read_file(service.log());
  auto mcp_stopped = log.find("local MCP stopped");
  auto quickwit_stopped = log.find("Quickwit helper stopped");
  EXPECT_NE(mcp_stopped, std::string::npos) << log;
  if (quickwit_stopped != std::string::npos) {
    EXPECT_LT(mcp_stopped, quickwit_stopped);
  }
}


// The CPU capacity in the node configuration on disk, which sets the engine's profile.
std::string cpu_capacity(const std::filesystem::path& config) {
  std::smatch m;
  std::string text = read_file(config);
  return std::regex_search(text, m, std::regex(R"re("cpu_capacity"\s*:\s*"([0-9]+m)")re")) ? m[1].str() : text;
}

// Turbo switched from the interface restarts the engine with the Turbo profile and back, and
// the service answers throughout. A configuration read while its engine still runs is that
// engine's own: the next run writes its configuration only after this engine has stopped.
// Disabled: Turbo is admitted only while the local line shows indexing, and the first scan may
// index every chat before the background pass asks for that line, so the switch can be refused;
// on a loaded machine the run also outlasts its bounds. It needs a way to hold the first pass.
TEST(ServiceEndToEnd, DISABLED_TurboSwitchRestartsTheEngineWithTheOtherProfile) {
  norvane::testing::TemporaryDirectory home;
  // Enough chats that the first pass, during which Turbo may be switched on, outlasts the
  // switch; small enough that finding them stays quick on a loaded machine.
  bench::write_chat_home(home.path(), 40, 200'000);
  FakeUi ui(home.path());
  Service service(home.path(), ui.env());
  ASSERT_TRUE(ui.accept());
  ASSERT_TRUE(ui.wait_for_text(R"("kind":"local_indexing")", 120s)) << read_file(service.log());
  pid_t normal = service.ready_quickwit(1);
  ASSERT_GT(normal, 0) << read_file(service.log());
  EXPECT_EQ(cpu_capacity(service.quickwit_config()), "1000m");

  ASSERT_TRUE(ui.send_line(R"({"enabled":true,"command":"set_turbo_indexing"})"));
  pid_t turbo = service.ready_quickwit(2);
  ASSERT_GT(turbo, 0) << read_file(service.log());
  EXPECT_EQ(cpu_capacity(service.quickwit_config()), "4000m");
  EXPECT_FALSE(running(normal));

  ASSERT_TRUE(ui.send_line(R"({"enabled":false,"command":"set_turbo_indexing"})"));
  pid_t back = service.ready_quickwit(3);
  ASSERT_GT(back, 0) << read_file(service.log());
  // Every run after the Turbo one is normal, whether the switch or the end of the pass restarted it.
  EXPECT_EQ(cpu_capacity(service.quickwit_config()), "1000m");
  EXPECT_FALSE(running(turbo));
  // Still usable: the MCP server of the latest run answers.
  std::string tools = testing::post_mcp(service.mcp_port(), R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  EXPECT_NE(tools.find("\"search_project_history\""), std::string::npos) << tools;

  ui.quit();
  EXPECT_EQ(service.wait_exit(), 0) << read_file(service.log());
}

}  // namespace
}  // namespace norvane::macos
