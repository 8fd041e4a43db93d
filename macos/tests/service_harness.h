#pragma once

// The whole service program through its real binary: `norvane-macos` from bin/e2e/ (beside the
// fake interface) in an ephemeral run over a temporary home, on free ports, and the test playing
// the interface over the fake's socket.

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "async/unique_fd.h"
#include "common/tests/processes.h"
#include "desktop-common/store/app_snapshot.h"
#include "macos/ui_action.h"
#include "search/tests/loopback_ports.h"

namespace norvane::macos::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}


// Sends `request` as written on a connection to a loopback port and reads until the server closes
// it; the whole answer, or what came of it within a minute.
inline std::string raw_exchange(std::uint16_t port, const std::string& request) {
  async::UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // A server that stops answering fails the exchange after a minute instead of holding the test.
  timeval bound{60, 0};
  ::setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  ::setsockopt(sock.get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(sock.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return "";
  if (::write(sock.get(), request.data(), request.size()) != static_cast<ssize_t>(request.size())) return "";
  std::string answer;
  char chunk[4096];
  for (ssize_t n; (n = ::read(sock.get(), chunk, sizeof chunk)) > 0;) answer.append(chunk, static_cast<std::size_t>(n));
  return answer;
}

// One HTTP/1.1 exchange on a loopback port, with the Host a local client sends; the whole answer,
// head and body, or what came of it within a minute.
inline std::string http_exchange(std::uint16_t port, const std::string& method, const std::string& path,
                                 const std::string& body = {},
                                 const std::string& headers = "Content-Type: application/json\r\n") {
  return raw_exchange(port, method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                                headers + "Connection: close\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body);
}

// The body of an answer of `http_exchange`.
inline std::string http_body(const std::string& answer) {
  auto end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// One JSON-RPC message to the local MCP server.
inline std::string post_mcp(std::uint16_t port, const std::string& body) {
  return http_exchange(port, "POST", "/mcp", body,
                       "Content-Type: application/json\r\nAccept: application/json, text/event-stream\r\n");
}

// The Quickwit pids of the runs that became ready, in order, from the diagnostic log as it grows:
// each poll reads only what was appended since the last.
class ReadyRuns {
 public:
  explicit ReadyRuns(fs::path log) : log_(std::move(log)) {}

  // The pid of the run that became ready `run`-th (from 1); -1 when none did within `bound`.
  pid_t pid(std::size_t run, std::chrono::steady_clock::duration bound = 60s) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      read_appended();
      if (pids_.size() >= run) return pids_[run - 1];
      if (std::chrono::steady_clock::now() >= deadline) return -1;
      ::usleep(20'000);
    }
  }

 private:
  void read_appended() {
    std::ifstream in(log_, std::ios::binary);
    if (!in) return;
    in.seekg(static_cast<std::streamoff>(offset_));
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
      partial_.append(chunk, static_cast<std::size_t>(in.gcount()));
      offset_ += static_cast<std::uint64_t>(in.gcount());
    }
    static const std::regex ready("search service ready quickwit_pid=([0-9]+)");
    std::size_t start = 0;
    for (std::size_t lf; (lf = partial_.find('\n', start)) != std::string::npos; start = lf + 1) {
      std::smatch m;
      std::string line = partial_.substr(start, lf - start);
      if (std::regex_search(line, m, ready)) pids_.push_back(std::stoi(m[1]));
    }
    partial_.erase(0, start);
  }

  fs::path log_;
  std::uint64_t offset_ = 0;
  std::string partial_;
  std::vector<pid_t> pids_;
};

// The Quickwit pid of the run that became ready `run`-th (from 1), from the diagnostic log; waits
// up to 60 seconds.
inline pid_t ready_quickwit(const fs::path& log, std::size_t run = 1) { return ReadyRuns(log).pid(run); }

// `norvane-macos` from bin/e2e/ in an ephemeral run over a temporary home, on free ports. `env`
// adds to or replaces the run's environment (HOME, PATH, the fake interface's directory and an
// online service that answers nothing). `runner`, when given, is a program and its arguments that
// run the service (as another user, say). `quickwit_port`, when given, is the engine's first port
// (a run before on the same ports, say); the MCP port follows the engine's three. `extra_args` go
// after the service's own. `programs`: the folder of the service, the engine and the fake
// interface (a copy that another user can reach, say).
class Service {
 public:
  explicit Service(const fs::path& home, const std::map<std::string, std::string>& env = {},
                   const std::vector<std::string>& runner = {}, std::uint16_t quickwit_port = 0,
                   const std::vector<std::string>& extra_args = {}, const fs::path& programs = kPrograms)
      : home_(home), ready_(log()) {
    quickwit_port_ = quickwit_port != 0 ? quickwit_port : search::testing::free_ports();
    mcp_port_ = static_cast<std::uint16_t>(quickwit_port_ + 3);
    std::vector<std::string> args = runner;
    for (std::string arg : {(programs / "norvane-macos").string(), std::string("--ephemeral"),
                            std::string("--home"), home.native(), std::string("--quickwit-port"),
                            std::to_string(quickwit_port_), std::string("--mcp-port"), std::to_string(mcp_port_)}) {
      args.push_back(std::move(arg));
    }
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::map<std::string, std::string> vars = {{"HOME", home.native()},
                                               {"PATH", "/usr/bin:/bin"},
                                               {"NORVANE_FAKE_UI_DIR", home.native()},
                                               {"NORVANE_API_URL", "http://127.0.0.1:1"}};
    for (const auto& [name, value] : env) vars[name] = value;
    std::vector<std::string> entries;
    for (const auto& [name, value] : vars) entries.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawn, not fork: copying this large test process costs seconds.
    EXPECT_EQ(::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  // Where the build puts the service, the engine and the fake interface side by side.
  static inline const fs::path kPrograms = NORVANE_BIN_DIR "/e2e";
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

  fs::path state_dir() const { return home_ / ".local/share/norvane"; }
  fs::path log() const { return state_dir() / "norvane.log"; }
  fs::path quickwit_config() const { return state_dir() / "state.quickwit/quickwit.yaml"; }
  // The Quickwit pid of the run that became ready `run`-th (from 1); waits up to 60 seconds.
  pid_t ready_quickwit(std::size_t run = 1) { return ready_.pid(run); }
  pid_t pid() const { return pid_; }
  std::uint16_t mcp_port() const { return mcp_port_; }
  std::uint16_t quickwit_port() const { return quickwit_port_; }

 private:
  fs::path home_;
  ReadyRuns ready_;
  pid_t pid_ = -1;
  std::uint16_t quickwit_port_ = 0;
  std::uint16_t mcp_port_ = 0;
};

// The test's end of the fake interface: it listens on `<home>/ui.sock` before the service starts
// (pass `env()` to it), then reads the snapshots the service sends and writes commands back.
class FakeUi {
 public:
  explicit FakeUi(const fs::path& home) : socket_path_(home / "ui.sock") {
    listener_ = async::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path_.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_.get(), 1), 0);
  }

  std::map<std::string, std::string> env() const { return {{"NORVANE_FAKE_UI_SOCKET", socket_path_.native()}}; }

  // Waits up to 60 seconds for the interface to be started.
  bool accept() {
    pollfd ready{listener_.get(), POLLIN, 0};
    if (::poll(&ready, 1, 60'000) != 1) return false;
    ui_ = async::UniqueFd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    return ui_.get() >= 0;
  }

  bool send(const UiAction& action) {
    std::string line;
    append_json(line, action);
    line += '\n';
    return ::write(ui_.get(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }

  // The next snapshot that satisfies `want`, reading at most `bound`. Every snapshot read on the
  // way is handed to `seen` when one is given.
  std::optional<desktop::AppSnapshot> next_snapshot(const std::function<bool(const desktop::AppSnapshot&)>& want,
                                                    std::chrono::steady_clock::duration bound = 60s) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (auto line = next_line(deadline)) {
      auto snapshot = desktop::read_app_snapshot_text(*line);
      if (!snapshot) {
        ADD_FAILURE() << "unreadable snapshot: " << snapshot.error().message();
        continue;
      }
      last_ = *snapshot;
      if (seen_) seen_(*snapshot);
      if (want(*snapshot)) return std::move(*snapshot);
    }
    return std::nullopt;
  }

  // Reads snapshot lines until one holds `needle`; false when the bound passes or the input ends.
  bool wait_for_text(std::string_view needle, std::chrono::steady_clock::duration bound = 60s) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (auto line = next_line(deadline)) {
      if (line->find(needle) != std::string::npos) return true;
    }
    return false;
  }

  // Sends one action line as written.
  bool send_line(const std::string& text) {
    std::string line = text + '\n';
    return ::write(ui_.get(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }

  // Called with every snapshot `next_snapshot` reads from now on.
  void watch(std::function<void(const desktop::AppSnapshot&)> seen) { seen_ = std::move(seen); }
  // The last snapshot read, for failure messages.
  const std::optional<desktop::AppSnapshot>& last() const { return last_; }
  // The last snapshot line read, as sent, for failure messages.
  const std::string& last_line() const { return last_line_; }

  // Asks to quit and reads until the service closes the interface's input (after its last
  // snapshot); then lets the fake go.
  void quit() {
    send(UiAction{Quit{}});
    char chunk[65536];
    for (pollfd p{ui_.get(), POLLIN, 0}; ::poll(&p, 1, 60'000) == 1 && ::read(ui_.get(), chunk, sizeof chunk) > 0;) {
    }
    ui_.reset();
  }

 private:
  // The next whole line from the service, or nothing when `deadline` passes or the input ends.
  std::optional<std::string> next_line(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      if (auto lf = buffer_.find('\n'); lf != std::string::npos) {
        std::string line = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        last_line_ = line;
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{ui_.get(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[65536];
      ssize_t n = ::read(ui_.get(), chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  fs::path socket_path_;
  async::UniqueFd listener_;
  async::UniqueFd ui_;
  std::string buffer_;
  std::string last_line_;
  std::optional<desktop::AppSnapshot> last_;
  std::function<void(const desktop::AppSnapshot&)> seen_;
};

}  // namespace norvane::macos::testing
