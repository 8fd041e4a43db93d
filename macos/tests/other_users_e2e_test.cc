// The service's loopback ports met by another user of the same computer, through the real
// binaries: every user can reach the loopback interface, and only this user may be served. The
// tests run as root in CI, where another user is one setpriv away.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <iostream>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "async/child_process.h"
#include "common/tests/temporary_directory.h"
#include "macos/tests/service_harness.h"
#include "online-service/tests/online_stand_in.h"

namespace norvane::macos {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeUi;
using testing::read_file;
using testing::Service;

constexpr const char* kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

// Why another user cannot be played here, or nothing when it can.
std::optional<std::string> no_other_user() {
  if (::geteuid() != 0) return "needs root to act as another user";
  if (!fs::exists("/usr/bin/setpriv")) return "needs setpriv to act as another user";
  return std::nullopt;
}

// `args` run as the user nobody (65534), from "/".
async::Command as_nobody(std::vector<std::string> args) {
  async::Command command{"/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups"}};
  command.args.insert(command.args.end(), args.begin(), args.end());
  command.cwd = "/";
  return command;
}

async::RunOutput run(const async::Command& command) {
  auto ran = async::run_with_timeout(command, 60s);
  EXPECT_TRUE(ran.ok());
  if (!ran.ok()) return {};
  EXPECT_FALSE(ran->timed_out()) << ran->stderr_data;
  return std::move(ran).value();
}

// Sends each request given (a port, then the request) on a connection of its own, reads until the
// server closes it, and prints how many bytes came back.
constexpr const char* kRawExchanges = R"(
while [ $# -gt 0 ]; do
  (exec 3<>/dev/tcp/127.0.0.1/"$1" && printf '%s' "$2" >&3 2>/dev/null; cat <&3 2>/dev/null) | wc -c
  shift 2
done
)";

std::string request(const std::string& method, const std::string& path, std::uint16_t port,
                    const std::string& body = {}) {
  return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nContent-Type: application/json\r\nAccept: application/json\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One exchange from an IPv6 socket through the IPv4-mapped loopback address, as a dual-stack
// client makes it; the whole answer.
std::string mapped_exchange(std::uint16_t port, const std::string& text) {
  async::UniqueFd sock(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  timeval bound{60, 0};
  ::setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  sockaddr_in6 at{};
  at.sin6_family = AF_INET6;
  at.sin6_port = htons(port);
  EXPECT_EQ(::inet_pton(AF_INET6, "::ffff:127.0.0.1", &at.sin6_addr), 1);
  if (::connect(sock.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return "";
  if (::write(sock.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "";
  std::string answer;
  char chunk[4096];
  for (ssize_t n; (n = ::read(sock.get(), chunk, sizeof chunk)) > 0;) answer.append(chunk, static_cast<std::size_t>(n));
  return answer;
}

// A process of the user nobody forked from the test, running `work` (system calls only: the test's
// other threads are not in it) with its end of a pipe to the test, which ends the work by closing
// its own end. Its id, or -1.
pid_t as_nobody_process(int (*work)(int pipe_end, std::uint16_t port, std::uint16_t other_port), std::uint16_t port,
                        std::uint16_t other_port, async::UniqueFd& test_end) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(100);
    }
    ::_exit(work(ends[1], port, other_port));
  }
  ::close(ends[1]);
  test_end = async::UniqueFd(ends[0]);
  return child;
}

// Listens on 127.0.0.1:`port`, says "L" once it does, and takes every connection and byte that
// comes until told to stop; then reports how many of each came.
int squat(int pipe_end, std::uint16_t port, std::uint16_t) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener, 64) != 0) return 1;
  if (::write(pipe_end, "L", 1) != 1) return 2;
  constexpr int kMost = 64;
  pollfd watched[kMost + 2] = {{pipe_end, POLLIN, 0}, {listener, POLLIN, 0}};
  int open = 0;
  std::uint64_t counts[2] = {0, 0};  // connections, bytes
  for (;;) {
    if (::poll(watched, static_cast<nfds_t>(open + 2), -1) < 0) continue;
    if (watched[0].revents != 0) break;
    if ((watched[1].revents & POLLIN) != 0) {
      int connection = ::accept(listener, nullptr, nullptr);
      if (connection >= 0 && open < kMost) {
        watched[2 + open++] = {connection, POLLIN, 0};
        ++counts[0];
      } else if (connection >= 0) {
        ::close(connection);
      }
    }
    for (int i = 0; i < open; ++i) {
      if (watched[2 + i].revents == 0) continue;
      char chunk[4096];
      ssize_t n = ::read(watched[2 + i].fd, chunk, sizeof chunk);
      if (n > 0) {
        counts[1] += static_cast<std::uint64_t>(n);
        continue;
      }
      ::close(watched[2 + i].fd);
      watched[2 + i] = watched[2 + --open];
      --i;
    }
  }
  return ::write(pipe_end, counts, sizeof counts) == sizeof counts ? 0 : 3;
}

// A squatter of the user nobody on 127.0.0.1:`port`, once it listens; its id, or -1 when it could
// not be started or did not come to listen.
pid_t listening_squatter(std::uint16_t port, async::UniqueFd& test_end) {
  const pid_t squatter = as_nobody_process(squat, port, 0, test_end);
  char listening = 0;
  if (squatter <= 0 || ::read(test_end.get(), &listening, 1) != 1 || listening != 'L') return -1;
  return squatter;
}

// Connects to `port` and `other_port` in turn and closes each connection at once, 2,500 a second
// (the owner makes a few; a lookup that read the kernel's tables fell behind a few hundred), until
// told to stop; then reports how many connections it made.
int flood(int pipe_end, std::uint16_t port, std::uint16_t other_port) {
  constexpr std::uint64_t kPerSecond = 2500;
  std::uint64_t made = 0;
  pollfd told{pipe_end, POLLIN, 0};
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (std::uint64_t round = 0;; ++round) {
    if (round % 50 == 0) {
      // Waits for the burst's turn, or for the word to stop.
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      const std::int64_t due_ms = static_cast<std::int64_t>(round * 1000 / kPerSecond);
      const std::int64_t at_ms = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000;
      if (::poll(&told, 1, static_cast<int>(std::max<std::int64_t>(0, due_ms - at_ms))) != 0) break;
    }
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(round % 2 == 0 ? port : other_port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int connection = ::socket(AF_INET, SOCK_STREAM, 0);
    if (connection < 0) continue;
    if (::connect(connection, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) ++made;
    ::close(connection);
  }
  return ::write(pipe_end, &made, sizeof made) == sizeof made ? 0 : 3;
}

// Reads what a process of `as_nobody_process` reports once told to stop, and waits for it.
template <typename T>
std::optional<T> stop_and_read(pid_t child, async::UniqueFd& test_end) {
  ::shutdown(test_end.get(), SHUT_WR);
  T report{};
  std::size_t got = 0;
  auto* bytes = reinterpret_cast<char*>(&report);
  for (ssize_t n; got < sizeof report && (n = ::read(test_end.get(), bytes + got, sizeof report - got)) > 0;) {
    got += static_cast<std::size_t>(n);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (got != sizeof report || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return report;
}

class OtherUsers : public ::testing::Test {
 protected:
  void start(std::map<std::string, std::string> env = {}) {
    auto vars = ui_.env();
    vars.insert(env.begin(), env.end());
    service_.emplace(home_.path(), vars);
    ASSERT_TRUE(ui_.accept());
    ASSERT_GT(service_->ready_quickwit(), 0) << read_file(service_->log());
  }

  norvane::testing::TemporaryDirectory home_;
  FakeUi ui_{home_.path()};
  std::optional<Service> service_;
};

TEST_F(OtherUsers, GetNothingFromTheMcpOrEnginePortsWhileTheOwnerIsServed) {
  if (auto why = no_other_user()) GTEST_SKIP() << *why;
  start();
  std::uint16_t mcp = service_->mcp_port(), engine = service_->quickwit_port();
  std::string search = R"({"query":"*","max_hits":100})";
  auto foreign = run(as_nobody({"/bin/bash", "-c", kRawExchanges, "bash",
                                std::to_string(mcp), request("POST", "/mcp", mcp, kPing),
                                std::to_string(engine), request("GET", "/api/v1/indexes", engine),
                                std::to_string(engine), request("POST", "/api/v1/_elastic/_search", engine, search),
                                std::to_string(engine), request("POST", "/api/v1/indexes", engine, "{}")}));
  EXPECT_EQ(foreign.stdout_data, "0\n0\n0\n0\n") << foreign.stderr_data;

  EXPECT_EQ(testing::post_mcp(mcp, kPing).rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(testing::http_exchange(engine, "GET", "/api/v1/indexes").rfind("HTTP/1.1 200", 0), 0u);
}

// More idle connections of another user than the MCP server has slots, held open while the owner
// asks: the owner is served.
TEST_F(OtherUsers, IdleConnectionsLeaveTheMcpServerToTheOwner) {
  if (auto why = no_other_user()) GTEST_SKIP() << *why;
  start();
  constexpr const char* kHold = R"(
for i in $(seq 100); do exec {held}<>/dev/tcp/127.0.0.1/"$1" || exit 1; done
echo 100
exec sleep 120
)";
  auto command = as_nobody({"/bin/bash", "-c", kHold, "bash", std::to_string(service_->mcp_port())});
  command.stderr_mode = async::OutputMode::null;
  auto holder = async::Child::spawn(command);
  ASSERT_TRUE(holder.ok());
  auto out = holder->take_stdout();
  std::string line;
  for (pollfd ready{out.get(), POLLIN, 0}; line.find('\n') == std::string::npos && ::poll(&ready, 1, 60'000) == 1;) {
    char chunk[64];
    ssize_t n = ::read(out.get(), chunk, sizeof chunk);
    if (n <= 0) break;
    line.append(chunk, static_cast<std::size_t>(n));
  }
  ASSERT_EQ(line, "100\n");

  std::string answer = testing::post_mcp(service_->mcp_port(), kPing);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
}

// A client on an IPv6 socket reaching 127.0.0.1 through its mapped address is this user's too.
TEST_F(OtherUsers, ADualStackClientOfTheOwnerIsServed) {
  start();
  std::uint16_t mcp = service_->mcp_port(), engine = service_->quickwit_port();
  std::string answer = mapped_exchange(mcp, request("POST", "/mcp", mcp, kPing));
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  answer = mapped_exchange(engine, request("GET", "/health/livez", engine));
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
}

// Another user who reads the sign-in page's address (it is on the opener's command line) gets a
// code of their own account for it and sends the callback first; a program of the owner's sends
// a request that is no callback. Neither ends the sign-in, and the owner's browser completes it
// with the owner's account.
TEST_F(OtherUsers, CannotCompleteTheOwnersSignIn) {
  if (auto why = no_other_user()) GTEST_SKIP() << *why;
  online_service::testing::OnlineStandIn stand_in(home_.path() / "online");
  fs::path record = home_.path() / "opened.txt";
  fs::path browser = home_.path() / "browser";
  std::ofstream(browser) << "#!/bin/sh\nexec " NORVANE_BIN_DIR "/fake-browser --mode never --record " << record.native()
                         << " \"$@\"\n";
  fs::permissions(browser, fs::perms::owner_all);
  start({{"NORVANE_API_URL", stand_in.api_origin()},
         {"NORVANE_IDENTITY_URL", stand_in.identity_origin()},
         {"BROWSER", browser.native()}});
  auto control = [&](const std::string& script) {
    testing::http_exchange(stand_in.ports().control_port, "POST", "/control/authorize", script);
  };

  ASSERT_TRUE(ui_.send(UiAction{Login{}}));
  std::string page;
  for (int waited = 0; waited < 3000 && page.empty(); ++waited) {
    std::ifstream in(record);
    std::getline(in, page);
    if (page.empty()) ::usleep(20'000);
  }
  ASSERT_FALSE(page.empty()) << read_file(service_->log());

  control(R"({"mode":"approve","user_id":"user_01ATTACKER","email":"attacker@example.com"})");
  auto redirect = run(as_nobody({"curl", "-s", "-o", "/dev/null", "-w", "%{redirect_url}", page}));
  ASSERT_NE(redirect.stdout_data.find("/auth/callback?code="), std::string::npos) << redirect.stdout_data;
  auto taken = run(as_nobody({"curl", "-s", "-w", "%{http_code}", redirect.stdout_data}));
  EXPECT_EQ(taken.stdout_data, "000") << "another user's callback got an answer";

  std::string port = redirect.stdout_data.substr(0, redirect.stdout_data.find("/auth/"));
  port = port.substr(port.rfind(':') + 1);
  std::string garbage = testing::http_exchange(static_cast<std::uint16_t>(std::stoi(port)), "POST", "/", "x");
  EXPECT_EQ(garbage.rfind("HTTP/1.1 400 Bad Request", 0), 0u) << garbage;

  control(R"({"mode":"approve"})");
  auto owner = run({NORVANE_BIN_DIR "/fake-browser", {page}});
  EXPECT_NE(owner.stdout_data.find("Login received. You can return to Norvane."), std::string::npos)
      << owner.stdout_data;
  auto signed_in = ui_.next_snapshot([](const desktop::AppSnapshot& s) { return s.session.signed_in.has_value(); });
  ASSERT_TRUE(signed_in) << read_file(service_->log());
  EXPECT_EQ(signed_in->session.signed_in->account, "user@example.com");
}

// Another user's program that takes the engine's port after the start checked it and before the
// engine listens (here the engine never does) receives no byte: the start finds the listener is
// not this user's, says the port is taken, and sends it nothing.
TEST_F(OtherUsers, AListenerOfAnotherUserOnTheEnginePortGetsNothing) {
  if (auto why = no_other_user()) GTEST_SKIP() << *why;
  const fs::path started = home_.path() / "engine-started";
  const fs::path engine = home_.path() / "slow-engine";
  std::ofstream(engine) << "#!/bin/sh\n: > '" << started.native() << "'\nexec /bin/sleep 120\n";
  fs::permissions(engine, fs::perms::owner_all);
  service_.emplace(home_.path(), ui_.env(), std::vector<std::string>{}, 0,
                   std::vector<std::string>{"--quickwit-binary", engine.native()});
  ASSERT_TRUE(ui_.accept());
  for (int waited = 0; waited < 3000 && !fs::exists(started); ++waited) ::usleep(20'000);
  ASSERT_TRUE(fs::exists(started)) << read_file(service_->log());

  const std::uint16_t port = service_->quickwit_port();
  async::UniqueFd squatter_end;
  const pid_t squatter = listening_squatter(port, squatter_end);
  ASSERT_GT(squatter, 0);

  const std::string taken = "port " + std::to_string(port) + " on 127.0.0.1 is taken by another user's program";
  EXPECT_TRUE(ui_.wait_for_text(taken)) << ui_.last_line() << "\n" << read_file(service_->log());
  EXPECT_NE(read_file(service_->log()).find("local Quickwit REST port is occupied: " + taken), std::string::npos)
      << read_file(service_->log());
  auto counts = stop_and_read<std::array<std::uint64_t, 2>>(squatter, squatter_end);
  ASSERT_TRUE(counts);
  EXPECT_GE((*counts)[0], 1u) << "the worker never reached the listener";
  EXPECT_EQ((*counts)[1], 0u) << "bytes the worker sent to another user's listener";
}

// A port that another user's program holds when the service starts is said to be that, not another
// Norvane that the owner could quit.
TEST_F(OtherUsers, APortHeldByAnotherUserAtStartIsToldAsSuch) {
  if (auto why = no_other_user()) GTEST_SKIP() << *why;
  struct Case {
    const char* name;
    std::uint16_t offset;  // from the engine's first port
    const char* option;
  };
  for (const Case& c : {Case{"the MCP port", 3, "--mcp-port"}, Case{"the engine's port", 0, "--quickwit-port"}}) {
    SCOPED_TRACE(c.name);
    norvane::testing::TemporaryDirectory home;
    const std::uint16_t first = search::testing::free_ports();
    const auto port = static_cast<std::uint16_t>(first + c.offset);
    async::UniqueFd squatter_end;
    const pid_t squatter = listening_squatter(port, squatter_end);
    ASSERT_GT(squatter, 0);

    Service service(home.path(), {}, {}, first);
    const std::string told = "port " + std::to_string(port) + " on 127.0.0.1 is taken by another user's program; " +
                             "in a development run (--ephemeral), choose another port with " + c.option;
    bool found = false;
    for (int waited = 0; waited < 3000 && !found; ++waited) {
      found = read_file(service.log()).find(told) != std::string::npos;
      if (!found) ::usleep(20'000);
    }
    EXPECT_TRUE(found) << read_file(service.log());
    EXPECT_EQ(read_file(service.log()).find("probably by another Norvane"), std::string::npos);
    ASSERT_TRUE((stop_and_read<std::array<std::uint64_t, 2>>(squatter, squatter_end)));
  }
}

// Another user floods the engine's and the MCP server's ports with connections: the owner's
// requests on fresh connections are answered promptly all along.
TEST_F(OtherUsers, AFloodOfAnotherUsersConnectionsLeavesTheOwnerServed) {
  if (auto why = no_other_user()) GTEST_SKIP() << *why;
  start();
  const std::uint16_t engine = service_->quickwit_port(), mcp = service_->mcp_port();
  std::vector<std::pair<pid_t, async::UniqueFd>> flooders(2);
  for (auto& [pid, end] : flooders) {
    pid = as_nobody_process(flood, engine, mcp, end);
    ASSERT_GT(pid, 0);
  }
  using Clock = std::chrono::steady_clock;
  std::vector<double> livez, ping;
  auto timed = [](const std::function<std::string()>& ask, std::vector<double>& into) {
    const auto asked = Clock::now();
    std::string answer = ask();
    into.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  };
  const auto end = Clock::now() + 30s;
  while (Clock::now() < end) {
    timed([&] { return testing::http_exchange(engine, "GET", "/health/livez", {}, ""); }, livez);
    timed([&] { return testing::post_mcp(mcp, kPing); }, ping);
    ::usleep(20'000);
  }
  std::uint64_t made = 0;
  for (auto& [pid, end] : flooders) made += stop_and_read<std::uint64_t>(pid, end).value_or(0);
  EXPECT_GT(made, 100'000u) << "the flood did not flow";
  auto p99 = [](std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[(times.size() * 99 + 99) / 100 - 1];
  };
  auto p50 = [](std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  };
  std::cerr << "flood of " << made << " connections; owner livez p50 " << p50(livez) << " ms p99 " << p99(livez)
            << " ms; ping p50 " << p50(ping) << " ms p99 " << p99(ping) << " ms (" << livez.size() << " each)\n";
  EXPECT_LE(p99(livez), 250.0) << read_file(service_->log());
  EXPECT_LE(p99(ping), 250.0) << read_file(service_->log());
}

}  // namespace
}  // namespace norvane::macos
