// The whole service program through its real binary, with the fake interface from bin/e2e/.
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "async/unique_fd.h"
#include "common/tests/temporary_directory.h"
#include "search/tests/loopback_ports.h"

namespace norvane::macos {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `norvane-macos` from bin/e2e/ in an ephemeral run over a temporary home, on free ports.
class Service {
 public:
  explicit Service(const fs::path& home, std::vector<std::string> extra_env = {}) : home_(home) {
    quickwit_port_ = search::testing::free_ports();
    mcp_port_ = static_cast<std::uint16_t>(quickwit_port_ + 3);
    std::vector<std::string> args = {NORVANE_BIN_DIR "/e2e/norvane-macos", "--ephemeral", "--home", home.native(),
                                     "--quickwit-port", std::to_string(quickwit_port_), "--mcp-port",
                                     std::to_string(mcp_port_)};
    std::vector<std::string> env = {"HOME=" + home.native(), "PATH=/usr/bin:/bin",
                                    "NORVANE_FAKE_UI_DIR=" + home.native(), "NORVANE_API_URL=http://127.0.0.1:1"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawn, not fork: copying this large test process costs seconds.
    EXPECT_EQ(::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
  }
  ~Service() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The exit status, or -1 when the program is still running after `bound`.
  int wait_exit(std::chrono::steady_clock::duration bound = 60s) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(20'000);
    }
    return -1;
  }

  fs::path log() const { return home_ / ".local/share/norvane/norvane.log"; }
  // The Quickwit pid of the first ready run, from the log; waits up to 60 seconds.
  pid_t ready_quickwit() const {
    static const std::regex ready("search service ready quickwit_pid=([0-9]+)");
    for (int i = 0; i < 3000; ++i) {
      std::smatch m;
      std::string text = read_file(log());
      if (std::regex_search(text, m, ready)) return std::stoi(m[1]);
      ::usleep(20'000);
    }
    return -1;
  }
  std::uint16_t mcp_port() const { return mcp_port_; }

 private:
  fs::path home_;
  pid_t pid_ = -1;
  std::uint16_t quickwit_port_ = 0;
  std::uint16_t mcp_port_ = 0;
};

bool alive(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// One HTTP/1.1 exchange with the MCP server; the whole answer.
std::string post_mcp(std::uint16_t port, const std::string& body) {
  async::UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(sock.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return "";
  std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n"
                        "Connection: close\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
  if (::write(sock.get(), request.data(), request.size()) != static_cast<ssize_t>(request.size())) return "";
  std::string answer;
  char chunk[4096];
  for (ssize_t n; (n = ::read(sock.get(), chunk, sizeof chunk)) > 0;) answer.append(chunk, static_cast<std::size_t>(n));
  return answer;
}

TEST(ServiceEndToEnd, StandAloneRunStartsTheEngineAndStopsCleanly) {
  norvane::testing::TemporaryDirectory home;
  Service service(home.path());
  pid_t quickwit = service.ready_quickwit();
  EXPECT_EQ(service.wait_exit(), 0) << read_file(service.log());
  std::string launch = read_file(home.path() / "ui.json");
  EXPECT_TRUE(std::regex_search(launch, std::regex(R"("argv":\["--service","--build-commit","[0-9a-f]{40}")")))
      << launch;
  ASSERT_GT(quickwit, 0) << read_file(service.log());
  EXPECT_FALSE(alive(quickwit));
}

// The test plays the interface over the fake's socket and talks to the MCP server meanwhile.
TEST(ServiceEndToEnd, TheMcpServerAnswersWhileSearchRunsAndStopsFirst) {
  norvane::testing::TemporaryDirectory home;
  fs::path socket_path = home.path() / "ui.sock";
  async::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 1), 0);

  Service service(home.path(), {"NORVANE_FAKE_UI_SOCKET=" + socket_path.native()});
  pollfd ready{listener.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 60'000), 1);
  async::UniqueFd ui(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_GE(ui.get(), 0);
  ASSERT_GT(service.ready_quickwit(), 0) << read_file(service.log());

  std::string answer = post_mcp(service.mcp_port(),
                                R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)"
                                R"("2025-06-18","capabilities":{},"clientInfo":{"name":"e2e","version":"1"}}})");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find("\"norvane-local\""), std::string::npos) << answer;
  std::string tools = post_mcp(service.mcp_port(), R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
  EXPECT_NE(tools.find("\"list_project_chats\""), std::string::npos) << tools;

  std::string quit = "{\"command\":\"quit\"}\n";
  ASSERT_EQ(::write(ui.get(), quit.data(), quit.size()), static_cast<ssize_t>(quit.size()));
  // The interface's input ends after the last snapshot; then the test lets the fake go.
  char chunk[65536];
  for (pollfd p{ui.get(), POLLIN, 0}; ::poll(&p, 1, 60'000) == 1 && ::read(ui.get(), chunk, sizeof chunk) > 0;) {
  }
  ui.reset();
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
