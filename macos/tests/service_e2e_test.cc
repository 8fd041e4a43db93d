// The whole service program through its real binary, with the fake interface from bin/e2e/.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "common/tests/temporary_directory.h"
#include "macos/tests/service_harness.h"

namespace norvane::macos {
namespace {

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

}  // namespace
}  // namespace norvane::macos
