// The whole service program through its real binary, with the fake interface from bin/e2e/.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/tests/temporary_directory.h"
#include "macos/tests/service_harness.h"
#include "testing/chat_corpus.h"

namespace norvane::macos {
namespace {

using namespace std::chrono_literals;
using norvane::testing::running;
using testing::FakeUi;
using testing::read_file;
using testing::Service;

TEST(ServiceEndToEnd, StandAloneRunStartsTheEngineAndStopsCleanly) {
  norvane::testing::TemporaryDirectory home;
  // Started with a umask that leaves what it makes readable by everyone, as a login's does.
  const mode_t umask_before = ::umask(022);
  Service service(home.path());
  ::umask(umask_before);
  pid_t quickwit = service.ready_quickwit();
  EXPECT_EQ(service.wait_exit(), 0) << read_file(service.log());
  // Nothing of the service's folder is anybody else's to read.
  const std::filesystem::path state = service.log().parent_path();
  ASSERT_TRUE(std::filesystem::is_directory(state / "state.quickwit" / "data"));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(state)) {
    if (entry.is_symlink()) continue;
    struct stat info {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u) << entry.path() << " has mode " << std::oct << (info.st_mode & 0777);
  }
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

// The parent of a live process; -1 when it is not running.
pid_t parent_of(pid_t pid) {
  for (const auto& process : norvane::testing::processes()) {
    if (process.pid == pid) return process.parent;
  }
  return -1;
}

// Whether `pid` has ended within `bound`.
bool ends_within(pid_t pid, std::chrono::steady_clock::duration bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (running(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::usleep(20'000);
  }
  return true;
}

// A request sent to `port` up to half its body, left in hand; the connection.
async::UniqueFd half_sent_request(std::uint16_t port) {
  async::UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(sock.get(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  const std::string head = "POST /api/v1/_elastic/_search HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"query\":";
  EXPECT_EQ(::write(sock.get(), head.data(), head.size()), static_cast<ssize_t>(head.size()));
  return sock;
}

// Whether the engine has read all that `sock`, a connection to its `port`, sent: then the request
// is in the hands of one of its connections, not still queued or being checked, which a stop would
// close instead. Read from the kernel's table of sockets: the engine's end has nothing left to read.
bool read_by_engine(std::uint16_t port, int sock, std::chrono::steady_clock::duration bound) {
  sockaddr_in ours{};
  socklen_t size = sizeof ours;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&ours), &size) != 0) return false;
  // Local and remote addresses as the table writes them: 127.0.0.1 in host byte order, hex port.
  const std::string engine_end = fmt::format(" 0100007F:{:04X} 0100007F:{:04X} 01 ", port, ntohs(ours.sin_port));
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string table = read_file("/proc/net/tcp");
    const std::size_t at = table.find(engine_end);
    // The queues follow the state: "tx_queue:rx_queue" in hex.
    if (at != std::string::npos && table.compare(at + engine_end.size() + 8, 9, ":00000000") == 0) return true;
    ::usleep(20'000);
  }
  return false;
}

// Killed together, neither the parent nor the worker can stop the engine: it stops by itself when
// the worker dies, and the next start on the same home and ports works. An engine that does not
// stop then (here it waits for the rest of a request in hand) keeps the worker's lock and the
// ports for nobody: the next start ends it and takes them over.
TEST(ServiceEndToEnd, KillingTheParentAndTheWorkerTogetherLeavesNoEngineBehind) {
  for (bool hung : {false, true}) {
    SCOPED_TRACE(hung ? "engine with a request in hand" : "engine");
    norvane::testing::TemporaryDirectory home;
    FakeUi ui(home.path());
    std::optional<Service> service;
    service.emplace(home.path(), ui.env());
    ASSERT_TRUE(ui.accept());
    const pid_t engine = service->ready_quickwit();
    ASSERT_GT(engine, 0) << read_file(service->log());
    const pid_t worker = parent_of(engine);
    ASSERT_EQ(parent_of(worker), service->pid());
    async::UniqueFd in_hand;
    if (hung) {
      in_hand = half_sent_request(service->quickwit_port());
      ASSERT_TRUE(read_by_engine(service->quickwit_port(), in_hand.get(), 30s));
    }
    // Held first, so that the parent cannot stop the worker's group when it sees the worker die.
    ASSERT_EQ(::kill(service->pid(), SIGSTOP), 0);
    ASSERT_EQ(::kill(worker, SIGKILL), 0);
    ASSERT_EQ(::kill(service->pid(), SIGKILL), 0);
    const std::uint16_t port = service->quickwit_port();
    if (hung) {
      EXPECT_TRUE(running(engine));
    } else {
      EXPECT_TRUE(ends_within(engine, 30s));
    }
    service.reset();

    Service again(home.path(), {}, {}, port);
    const pid_t next = again.ready_quickwit(2);
    EXPECT_GT(next, 0) << read_file(again.log());
    EXPECT_FALSE(running(engine));
    // A takeover names the engine it ended. There may be none: the engine left with a request in
    // hand may have given up on it and ended by itself before the next start.
    const std::string log = read_file(again.log());
    if (log.find("ending a Quickwit helper left running") != std::string::npos) {
      EXPECT_NE(log.find("ended a Quickwit helper left running pid=" + std::to_string(engine)), std::string::npos)
          << log;
    }
    EXPECT_EQ(again.wait_exit(), 0) << read_file(again.log());
    if (hung && running(engine)) ::kill(engine, SIGKILL);  // when the takeover failed
  }
}

// The parent killed alone: the worker ends even when its input stays open (here the test holds
// it, as a worker that no longer reads would not see it end), and so does its engine, which the
// worker stops itself, after the local MCP, rather than leaving it to end with it.
TEST(ServiceEndToEnd, TheWorkerEndsWhenTheParentDies) {
  norvane::testing::TemporaryDirectory home;
  FakeUi ui(home.path());
  Service service(home.path(), ui.env());
  ASSERT_TRUE(ui.accept());
  const pid_t engine = service.ready_quickwit();
  ASSERT_GT(engine, 0) << read_file(service.log());
  const pid_t worker = parent_of(engine);
  ASSERT_EQ(parent_of(worker), service.pid());
  const std::string input = "/proc/" + std::to_string(worker) + "/fd/0";
  async::UniqueFd held(::open(input.c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(held) << input;
  ASSERT_EQ(::kill(service.pid(), SIGKILL), 0);
  EXPECT_TRUE(ends_within(worker, 30s));
  EXPECT_TRUE(ends_within(engine, 30s));
  if (running(worker)) ::kill(worker, SIGKILL);  // when it did not end
  // Stopped in order: the MCP is stopped only on the way to stopping the engine.
  EXPECT_NE(read_file(service.log()).find("local MCP stopped"), std::string::npos) << read_file(service.log());
}

// The CPU capacity in the node configuration on disk, which sets the engine's profile.
std::string cpu_capacity(const std::filesystem::path& config) {
  std::smatch m;
  std::string text = read_file(config);
  return std::regex_search(text, m, std::regex(R"re("cpu_capacity"\s*:\s*"([0-9]+m)")re")) ? m[1].str() : text;
}

// Holds a process where it is (SIGSTOP) until released (SIGCONT). A paused engine accepts
// connections but answers nothing, so the indexing that waits for it stays under way.
class Paused {
 public:
  explicit Paused(pid_t pid) : pid_(pid) { EXPECT_EQ(::kill(pid_, SIGSTOP), 0); }
  Paused(const Paused&) = delete;
  Paused& operator=(const Paused&) = delete;
  ~Paused() { release(); }
  void release() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

// Turbo switched from the interface restarts the engine with the Turbo profile and back, and
// the service answers throughout. Turbo is admitted only while chats are being indexed: with many
// chats, the pass that does not hold the index takes a while passing over each, and the paused
// engine keeps the other from ending. A run can stop only once its engine has, and the next run
// writes its configuration only then: the configuration read while the engine is paused and
// still there is that engine's own.
TEST(ServiceEndToEnd, TurboSwitchRestartsTheEngineWithTheOtherProfile) {
  norvane::testing::TemporaryDirectory home;
  // Many chats: while one pass holds the index, the other passes each chat over one by one, and
  // chats stay being indexed, as Turbo needs, until both have ended.
  norvane::testing::write_chat_home(home.path(), 800, 2'000);
  FakeUi ui(home.path());
  Service service(home.path(), ui.env());
  ASSERT_TRUE(ui.accept());
  pid_t normal = service.ready_quickwit(1);
  ASSERT_GT(normal, 0) << "the first run never became ready\n" << read_file(service.log());
  Paused first(normal);
  ASSERT_TRUE(ui.wait_for_text(R"("kind":"local_indexing")", 60s)) << read_file(service.log());
  EXPECT_EQ(cpu_capacity(service.quickwit_config()), "1000m") << read_file(service.log());

  ASSERT_TRUE(ui.send_line(R"({"enabled":true,"command":"set_turbo_indexing"})"));
  ASSERT_TRUE(ui.next_snapshot([](const desktop::AppSnapshot& s) { return s.turbo.enabled; }))
      << "Turbo was not admitted\n" << ui.last_line() << "\n" << read_file(service.log());
  first.release();  // the engine can now stop for the restart
  pid_t turbo = service.ready_quickwit(2);
  ASSERT_GT(turbo, 0) << "the Turbo run never became ready\n" << read_file(service.log());
  Paused second(turbo);
  EXPECT_EQ(cpu_capacity(service.quickwit_config()), "4000m") << read_file(service.log());
  EXPECT_TRUE(running(turbo));
  EXPECT_FALSE(running(normal));

  ASSERT_TRUE(ui.send_line(R"({"enabled":false,"command":"set_turbo_indexing"})"));
  ASSERT_TRUE(ui.next_snapshot([](const desktop::AppSnapshot& s) { return !s.turbo.enabled; }))
      << read_file(service.log());
  second.release();
  pid_t back = service.ready_quickwit(3);
  ASSERT_GT(back, 0) << "the run after Turbo never became ready\n" << read_file(service.log());
  EXPECT_EQ(cpu_capacity(service.quickwit_config()), "1000m") << read_file(service.log());
  EXPECT_FALSE(running(turbo));
  // Still usable: the MCP server of the latest run answers.
  std::string tools = testing::post_mcp(service.mcp_port(), R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  EXPECT_NE(tools.find("\"search_project_history\""), std::string::npos) << tools << read_file(service.log());

  ui.quit();
  EXPECT_EQ(service.wait_exit(), 0) << read_file(service.log());
  // The passes the restarts stopped reported no failure.
  std::string log = read_file(service.log());
  EXPECT_EQ(log.find("Local indexing failed"), std::string::npos) << log;
}

// A quit during a pass over thousands of chats that are all indexed already, as the periodic pass
// finds them (here the first pass of the next run): the worker stops in order, the local MCP
// before the engine, within two seconds, long before the parent would end it.
TEST(ServiceEndToEnd, QuitDuringAPassOverThousandsOfChatsStopsInOrderAtOnce) {
  norvane::testing::TemporaryDirectory root;
  const std::filesystem::path home = root.path() / "home";
  norvane::testing::write_chat_home(home, 3'000, 1'200);
  auto complete = [](const desktop::AppSnapshot& s) {
    return s.local.kind == desktop::StatusKind::local_index_complete && s.local.index_metrics.changing == 0 &&
           s.activities.scan == desktop::Activity::idle;
  };
  {
    std::filesystem::create_directories(root.path() / "ui-1");
    FakeUi ui(root.path() / "ui-1");
    Service service(home, ui.env());
    ASSERT_TRUE(ui.accept());
    ASSERT_TRUE(ui.next_snapshot(complete, 600s)) << ui.last_line() << "\n" << read_file(service.log());
    ui.quit();
    ASSERT_EQ(service.wait_exit(), 0) << read_file(service.log());
  }
  const std::size_t logged = read_file(home / ".local/share/norvane/norvane.log").size();

  std::filesystem::create_directories(root.path() / "ui-2");
  FakeUi ui(root.path() / "ui-2");
  Service service(home, ui.env());
  ASSERT_TRUE(ui.accept());
  // Under way: some chats checked, most not yet.
  ASSERT_TRUE(ui.next_snapshot(
      [](const desktop::AppSnapshot& s) {
        return s.local.kind == desktop::StatusKind::checking_indexed_chats && s.local.index_metrics.checked > 0;
      },
      120s))
      << ui.last_line() << "\n" << read_file(service.log());
  const auto asked = std::chrono::system_clock::now();
  ui.quit();
  // Well within the parent's five seconds, after which it would end the worker out of order.
  EXPECT_EQ(service.wait_exit(5s), 0) << read_file(service.log());
  const std::string log = read_file(service.log()).substr(logged);
  const auto mcp_stopped = log.find("local MCP stopped");
  ASSERT_NE(mcp_stopped, std::string::npos) << log;
  const auto quickwit_stopped = log.find("Quickwit helper stopped");
  if (quickwit_stopped != std::string::npos) {
    EXPECT_LT(mcp_stopped, quickwit_stopped) << log;
  }
  // The worker's own stop, from the time its line was logged ("[YYYY-MM-DD HH:MM:SS.mmm]", local
  // time): the whole exit also holds the sanitizers' checks at the end of both processes.
  const std::string stamp = log.substr(log.rfind('\n', mcp_stopped) + 2, 23);
  std::tm fields{};
  ASSERT_NE(::strptime(stamp.c_str(), "%Y-%m-%d %H:%M:%S", &fields), nullptr) << stamp;
  fields.tm_isdst = -1;
  const auto stopped_at = std::chrono::system_clock::from_time_t(std::mktime(&fields)) +
                          std::chrono::milliseconds(std::stoi(stamp.substr(20, 3)));
  EXPECT_LT(stopped_at - asked, 2s) << stamp;
}

}  // namespace
}  // namespace norvane::macos
