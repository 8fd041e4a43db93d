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
#include "bench/chat_corpus.h"
#include "common/tests/processes.h"
#include "common/tests/temporary_directory.h"
#include "search/tests/loopback_ports.h"

namespace norvane::macos {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using norvane::testing::children_named;
using norvane::testing::running;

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
      norvane::testing::kill_descendants(pid_);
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
  fs::path quickwit_config() const { return home_ / ".local/share/norvane/state.quickwit/quickwit.yaml"; }
  // The Quickwit pid of the run that became ready `run`-th (from 1), from the log; waits up to
  // 60 seconds.
  pid_t ready_quickwit(std::size_t run = 1) const {
    static const std::regex ready("search service ready quickwit_pid=([0-9]+)");
    for (int i = 0; i < 3000; ++i) {
      std::string text = read_file(log());
      std::size_t seen = 0;
      for (std::sregex_iterator m(text.begin(), text.end(), ready), end; m != end; ++m) {
        if (++seen == run) return std::stoi((*m)[1]);
      }
      ::usleep(20'000);
    }
    return -1;
  }
  std::uint16_t mcp_port() const { return mcp_port_; }
  pid_t pid() const { return pid_; }

 private:
  fs::path home_;
  pid_t pid_ = -1;
  std::uint16_t quickwit_port_ = 0;
  std::uint16_t mcp_port_ = 0;
};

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
  EXPECT_FALSE(running(quickwit));
}

// The test's end of the fake interface's socket: snapshot lines in, action lines out.
class UiPeer {
 public:
  explicit UiPeer(const fs::path& socket_path) : path_(socket_path) {
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_.get(), 1), 0);
  }
  std::string env() const { return "NORVANE_FAKE_UI_SOCKET=" + path_.native(); }

  // Waits for the fake to connect.
  bool accept() {
    pollfd ready{listener_.get(), POLLIN, 0};
    if (::poll(&ready, 1, 60'000) != 1) return false;
    ui_.reset(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    return ui_.get() >= 0;
  }
  // Reads snapshot lines until one holds `needle`; false when the bound passes or the input ends.
  bool wait_for(std::string_view needle, std::chrono::milliseconds bound = 60s) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      for (auto lf = buffer_.find('\n'); lf != std::string::npos; lf = buffer_.find('\n')) {
        bool found = std::string_view(buffer_).substr(0, lf).find(needle) != std::string_view::npos;
        buffer_.erase(0, lf + 1);
        if (found) return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{ui_.get(), POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
      char chunk[65536];
      ssize_t n = ::read(ui_.get(), chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  bool send(const std::string& line) {
    std::string bytes = line + "\n";
    return ::write(ui_.get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Sends `quit`, reads until the service closes the interface's input, then lets the fake go.
  void quit() {
    send(R"({"command":"quit"})");
    while (wait_for({}, 60s)) {
    }
    ui_.reset();
  }

 private:
  fs::path path_;
  async::UniqueFd listener_;
  async::UniqueFd ui_;
  std::string buffer_;
};

// The test plays the interface over the fake's socket and talks to the MCP server meanwhile.
TEST(ServiceEndToEnd, TheMcpServerAnswersWhileSearchRunsAndStopsFirst) {
  norvane::testing::TemporaryDirectory home;
  UiPeer ui(home.path() / "ui.sock");
  Service service(home.path(), {ui.env()});
  ASSERT_TRUE(ui.accept());
  ASSERT_GT(service.ready_quickwit(), 0) << read_file(service.log());

  std::string answer = post_mcp(service.mcp_port(),
                                R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)"
                                R"("2025-06-18","capabilities":{},"clientInfo":{"name":"e2e","version":"1"}}})");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find("\"norvane-local\""), std::string::npos) << answer;
  std::string tools = post_mcp(service.mcp_port(), R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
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
std::string cpu_capacity(const fs::path& config) {
  std::smatch m;
  std::string text = read_file(config);
  return std::regex_search(text, m, std::regex(R"re("cpu_capacity"\s*:\s*"([0-9]+m)")re")) ? m[1].str() : text;
}

// Turbo switched from the interface restarts the engine with the Turbo profile and back. A
// configuration read while its engine still runs is that engine's own: the next run writes its
// configuration only after this engine has stopped.
TEST(ServiceEndToEnd, TurboSwitchRestartsTheEngineWithTheOtherProfile) {
  norvane::testing::TemporaryDirectory home;
  // Enough chats that indexing, during which Turbo may be switched on, outlasts the switch.
  bench::write_chat_home(home.path(), 60, 400'000);
  UiPeer ui(home.path() / "ui.sock");
  Service service(home.path(), {ui.env()});
  ASSERT_TRUE(ui.accept());
  ASSERT_TRUE(ui.wait_for(R"("kind":"local_indexing")")) << read_file(service.log());
  pid_t normal = service.ready_quickwit(1);
  ASSERT_GT(normal, 0) << read_file(service.log());
  EXPECT_EQ(cpu_capacity(service.quickwit_config()), "1000m");
  ASSERT_TRUE(running(normal));

  ASSERT_TRUE(ui.send(R"({"enabled":true,"command":"set_turbo_indexing"})"));
  pid_t turbo = service.ready_quickwit(2);
  ASSERT_GT(turbo, 0) << read_file(service.log());
  EXPECT_EQ(cpu_capacity(service.quickwit_config()), "4000m");
  ASSERT_TRUE(running(turbo)) << "indexing ended before the Turbo engine was seen";
  EXPECT_FALSE(running(normal));
  auto workers = children_named(service.pid(), "norvane-macos");
  ASSERT_EQ(workers.size(), 1u);
  EXPECT_EQ(children_named(workers[0], "quickwit"), std::vector<pid_t>{turbo});

  ASSERT_TRUE(ui.send(R"({"enabled":false,"command":"set_turbo_indexing"})"));
  pid_t back = service.ready_quickwit(3);
  ASSERT_GT(back, 0) << read_file(service.log());
  // Every run after the Turbo one is normal, even when the end of the indexing pass restarted first.
  EXPECT_EQ(cpu_capacity(service.quickwit_config()), "1000m");
  EXPECT_FALSE(running(turbo));

  ui.quit();
  EXPECT_EQ(service.wait_exit(), 0) << read_file(service.log());
}

}  // namespace
}  // namespace norvane::macos
