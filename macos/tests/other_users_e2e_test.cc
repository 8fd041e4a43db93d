// The service's loopback ports met by another user of the same computer, through the real
// binaries: every user can reach the loopback interface, and only this user may be served. The
// tests run as root in CI, where another user is one setpriv away.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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

}  // namespace
}  // namespace norvane::macos
