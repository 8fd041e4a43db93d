/*
 * Tests the Quickwit configuration builder, the readiness checks, the memory watchdog and the
 * QuickwitProcess lifecycle, running the engine binary from NORVANE_BIN_DIR or small shell scripts
 * that wrap or replace it. Each process test gets fresh free ports and a temporary directory, and
 * leaves the Quickwit state directory for the code under test to create. Asynchronous calls are
 * driven to completion with block_on on a test loop. Swapping binary_ for a script before start()
 * lets a test simulate an engine that reports another node, never answers, or exits badly on
 * shutdown.
 */
#include "desktop-common/engine/quickwit_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "async/child_process.h"
#include "async/tests/loop.h"
#include "common/json/reader.h"
#include "common/tests/temporary_directory.h"
#include "desktop-common/engine/memory_watchdog.h"
#include "search/index_config.h"
#include "search/quickwit_client.h"
#include "search/tests/fake_http_server.h"
#include "search/tests/loopback_ports.h"

namespace norvane::desktop {
namespace {

namespace fs = std::filesystem;
namespace json = common::json;
namespace http = boost::beast::http;
using search::testing::free_ports;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The base port needs two more after it: 65533 uses 65533 to 65535 and passes, while 65534 would
// need 65536, and 0 is refused too.
TEST(QuickwitConfigurationTest, ChecksDirectoryAndPorts) {
  EXPECT_TRUE(configuration("/var/q", 65533, false).ok());
  for (std::uint16_t port : {0, 65534}) {
    EXPECT_EQ(configuration("/var/q", port, false).error().message(), "Quickwit requires three valid consecutive ports");
  }
  const std::string bad_directory = "Quickwit directory must be an absolute path without URI delimiters or control characters";
  // Relative paths, the root alone, URI delimiters and control characters all share one message;
  // streaming `dir` names the failing case.
  for (const char* dir : {"/var/q?x", "/var/q\tx", "/", "var/q", "/var/q#x", "/var/\xC2\x85"}) {
    EXPECT_EQ(configuration(dir, 7280, false).error().message(), bad_directory) << dir;
  }
  // Bytes that are not valid UTF-8 get their own message, distinct from the shared path message
  // above.
  EXPECT_EQ(configuration("/var/\xFF", 7280, false).error().message(), "Quickwit directory must be UTF-8");
}

TEST(QuickwitConfigurationTest, WritesTheProfileAsIndentedSortedJson) {
  // From base port 17634 the profile derives gossip 17635 and gRPC 17636. The turbo flag raises
  // concurrent split searches from 2 to 16 and sets the ingest queue memory.
  auto normal = configuration("/var/q", 17634, false).value();
  auto turbo = configuration("/var/q", 17634, true).value();
  EXPECT_EQ(normal.find("node_id")->as_string(), node_id_for("/var/q"));
  // The node id is deterministic per directory and differs between directories, so a restart on
  // the same directory reuses its id.
  EXPECT_EQ(node_id_for("/var/q"), node_id_for("/var/q"));
  EXPECT_NE(node_id_for("/var/q"), node_id_for("/var/r"));
  EXPECT_EQ(node_id_for("/var/q").size(), 6u + 32u);
  EXPECT_EQ(normal.find("gossip_listen_port")->as_unsigned(), 17635u);
  EXPECT_EQ(normal.find("grpc_listen_port")->as_unsigned(), 17636u);
  EXPECT_EQ(normal.find("metastore_uri")->as_string(), "file:///var/q/metastore");
  EXPECT_EQ(normal.find("searcher")->find("max_num_concurrent_split_searches")->as_unsigned(), 2u);
  EXPECT_EQ(turbo.find("searcher")->find("max_num_concurrent_split_searches")->as_unsigned(), 16u);
  EXPECT_EQ(turbo.find("ingest_api")->find("max_queue_memory_usage")->as_string(), "2GiB");
  // The pretty text has sorted keys and a two-space indent, and reading it back must give the same
  // value.
  std::string text = pretty_json(normal);
  EXPECT_THAT(text, StartsWith("{\n  \"cluster_id\": \"norvane-local\",\n  \"data_dir\": \"/var/q/data\",\n"));
  EXPECT_THAT(text, HasSubstr("\n  \"jaeger\": {\n    \"enable_endpoint\": false\n  },\n"));
  EXPECT_EQ(json::read(text).value(), normal);
}

TEST(QuickwitReadinessTest, NodeAndSearchChecks) {
  auto cluster = [](const char* text) { return json::read(text).value(); };
  const std::string id = "local-1";
  // Ready only when the node itself appears in ready_nodes. An empty list means not yet ready;
  // another self id, a missing list or a foreign ready node are errors.
  EXPECT_EQ(node_is_ready(cluster(R"({"cluster_id":"norvane-local","self_node_id":"local-1","ready_nodes":[{"node_id":"local-1"}]})"), id).value(), true);
  EXPECT_EQ(node_is_ready(cluster(R"({"cluster_id":"norvane-local","self_node_id":"local-1","ready_nodes":[]})"), id).value(), false);
  EXPECT_EQ(node_is_ready(cluster(R"({"cluster_id":"norvane-local","self_node_id":"other","ready_nodes":[]})"), id).error().message(),
            "the local Quickwit endpoint belongs to another node");
  EXPECT_EQ(node_is_ready(cluster(R"({"cluster_id":"norvane-local","self_node_id":"local-1"})"), id).error().message(),
            "Quickwit returned invalid ready nodes");
  EXPECT_EQ(node_is_ready(cluster(R"({"cluster_id":"norvane-local","self_node_id":"local-1","ready_nodes":[{"node_id":"x"}]})"), id).error().message(),
            "local Quickwit unexpectedly joined another node");

  // A 500 saying no searcher nodes are available means not ready yet rather than failure. Any
  // other 500, or a 200 carrying an errors field, is an error.
  EXPECT_EQ(readiness_search_result(200, R"({"num_hits":0,"hits":[]})").value(), true);
  EXPECT_EQ(readiness_search_result(500, R"({"message":"there are no available searcher nodes in the cluster"})").value(), false);
  EXPECT_EQ(readiness_search_result(500, R"({"message":"boom"})").error().message(),
            R"(Quickwit readiness search failed with 500 Internal Server Error: {"message":"boom"})");
  EXPECT_EQ(readiness_search_result(200, R"({"num_hits":0,"hits":[],"errors":["x"]})").error().message(),
            "Quickwit readiness search returned invalid results");
}

TEST(MemoryWatchdogTest, KillsAProcessAboveItsLimit) {
  auto child = async::Child::spawn(async::Command{.program = "/bin/sleep", .args = {"30"}}).value();
  // A zero limit is refused before anything is watched.
  EXPECT_EQ(MemoryWatchdog::start(child.pid(), child.pidfd(), 0, std::chrono::milliseconds(10)).error().message(),
            "Quickwit memory limit must be positive");
  // A 1-byte limit is exceeded by any running process, so the watchdog must SIGKILL the sleep
  // within a few 10 ms polls, and killed_at_bytes records the usage it saw.
  auto watchdog = MemoryWatchdog::start(child.pid(), child.pidfd(), 1, std::chrono::milliseconds(10)).value();
  auto status = child.wait().value();
  EXPECT_EQ(status.to_string(), "signal: 9 (SIGKILL)");
  watchdog.stop();
  EXPECT_GT(watchdog.killed_at_bytes(), 1u);
}

TEST(MemoryWatchdogTest, ItsThreadCarriesItsName) {
  auto child = async::Child::spawn(async::Command{.program = "/bin/sleep", .args = {"30"}}).value();
  // A 1 << 40 byte limit keeps the child alive while the thread name is checked.
  auto watchdog = MemoryWatchdog::start(child.pid(), child.pidfd(), 1ull << 40, std::chrono::milliseconds(10)).value();
  // The system keeps the first 15 bytes of the name; the thread names itself as it starts.
  auto named = [] {
    // Reads every thread's comm under this process; "quickwit-memory" is exactly 15 bytes, so it
    // survives the truncation whole.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (name == "quickwit-memory") return true;
    }
    return false;
  };
  // Polls every millisecond for up to 30 seconds, because the name appears only once the new
  // thread has run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!named() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(named());
  watchdog.stop();
}

class QuickwitProcessTest : public ::testing::Test {
 protected:
  // Fresh ports for each test; port_ is the REST port that start() and the endpoint use.
  void SetUp() override { port_ = free_ports(); }

  // Uses whatever binary_ holds at call time, so a test swaps in a script first. State goes under
  // directory_/state.quickwit.
  Result<QuickwitProcess> start() {
    return loop_.block_on(QuickwitProcess::start_in_worker_group_with_profile(binary_, directory_ / "state.quickwit",
                                                                                    port_, false));
  }

  async::testing::Loop loop_;
  fs::path binary_ = fs::path(NORVANE_BIN_DIR) / "quickwit";
  norvane::testing::TemporaryDirectory scratch_{"quickwit-process-test"};
  // Left uncreated so tests can assert that a refused start created nothing.
  fs::path directory_ = scratch_.path() / "quickwit";  // made by the code under test
  std::uint16_t port_ = 0;
};

TEST_F(QuickwitProcessTest, RefusesABadExecutableBeforeCreatingAnything) {
  // The refusal names the path and why.
  const fs::path missing = scratch_.path() / "missing" / "quickwit";
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {"bin/quickwit", "bin/quickwit: is not absolute"},
      {fs::temp_directory_path(), fs::temp_directory_path().string() + ": is not a file"},
      {missing, missing.string() + ": No such file or directory (os error 2)"}};
  // The directory check sits inside the loop, so every refused executable is shown to create
  // nothing.
  for (const auto& [executable, why] : cases) {
    SCOPED_TRACE(executable.string());
    auto process = loop_.block_on(QuickwitProcess::start_in_worker_group_with_profile(executable, directory_, port_, false));
    ASSERT_FALSE(process.ok());
    EXPECT_EQ(process.error().message(), "Quickwit binary must be an existing absolute file path");
    EXPECT_EQ(process.error().chain(), "Quickwit binary must be an existing absolute file path: " + why);
    EXPECT_FALSE(fs::exists(directory_));
  }
}

TEST_F(QuickwitProcessTest, RefusesAnOccupiedRestPort) {
  // The fake server holds the port, so the start must stop at its port check.
  search::testing::FakeHttpServer occupant(loop_.context());
  port_ = occupant.port();
  auto process = start();
  ASSERT_FALSE(process.ok());
  EXPECT_EQ(process.error().message(), "local Quickwit REST port is occupied");
  // The cause names the port and what to do, not only the system's "Address already in use".
  EXPECT_EQ(process.error().chain(), "local Quickwit REST port is occupied: port " + std::to_string(port_) +
                                         " on 127.0.0.1 is already in use, probably by another Norvane; quit it, or, in "
                                         "a development run (--ephemeral), choose another port with --quickwit-port");
}

// Two NDJSON documents that both contain "quick". Only the first has project_id p1, which lets a
// query that excludes p1 match msg_b alone.
const char* kDocuments =
    R"({"project_id":"p1","message_id":"msg_a","text":"Hello quick world","timestamp":1,"kind":"message","role":"user","raw_object_key":"u/sources/codex/chats/c1/r.jsonl","raw_byte_start":0,"raw_byte_end":10})"
    "\n"
    R"({"message_id":"msg_b","text":"quick reply","timestamp":2,"kind":"message","role":"assistant","raw_object_key":"u/sources/codex/chats/c1/r.jsonl","raw_byte_start":10,"raw_byte_end":20})"
    "\n";

boost::asio::awaitable<Result<search::BufferedResponse, search::TransportError>> ingest(const search::QuickwitClient& client,
                                                                                        std::string index_id) {
  // commit=wait_for makes the response wait until the documents are committed.
  const std::string target = search::QuickwitClient::endpoint_target(index_id + "/ingest?commit=wait_for");
  // The lambda captures target by reference; the coroutine frame keeps it alive for the whole
  // request.
  co_return co_await client.request(search::RequestPool::ingest, search::RetryPolicy::ingest, [&] {
    return search::HttpRequestSpec{http::verb::post, target, "application/x-ndjson", kDocuments};
  });
}

TEST_F(QuickwitProcessTest, RunsTheStandInFromStartToStop) {
  auto process = start();
  ASSERT_TRUE(process.ok()) << process.error().chain();
  EXPECT_EQ(process->endpoint(), "http://127.0.0.1:" + std::to_string(port_));
  EXPECT_TRUE(process->require_running().ok());

  // A second start on the same directory finds it locked.
  auto second = start();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(), "another Quickwit helper owns this directory");

  // A trailing slash on the endpoint is accepted; the other tests pass none.
  auto client = search::QuickwitClient::new_local(process->endpoint() + "/").value();
  boost::uuids::uuid user{};
  auto config = search::local_index_config(directory_ / "state.search", user, client.index_heap_bytes()).value();
  // True means the index was created, false that it already existed, so a repeat call is harmless.
  EXPECT_EQ(loop_.block_on(client.ensure_index(config)).value(), true);
  EXPECT_EQ(loop_.block_on(client.ensure_index(config)).value(), false);

  const std::string index_id = search::user_index_id(user);
  auto ingested = loop_.block_on(ingest(client, index_id));
  ASSERT_TRUE(ingested.ok());
  EXPECT_EQ(ingested->status, 200) << ingested->body;
  // Committed with wait_for: searchable at once.
  auto found = loop_.block_on(client.search_if_index_exists(index_id, "text:\"quick\" AND NOT project_id:\"p1\"", 10, 0));
  ASSERT_TRUE(found.ok()) << found.error().chain();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->num_hits, 1u);
  EXPECT_EQ((*found)->hits.at(0).message_id, "msg_b");
  // A missing index yields an empty optional, not an error.
  auto missing = loop_.block_on(client.search_if_index_exists("user-nobody", "*", 10, 0));
  ASSERT_TRUE(missing.ok()) << missing.error().chain();
  EXPECT_FALSE(missing->has_value());

  auto stopped = loop_.block_on(process->stop());
  EXPECT_TRUE(stopped.ok()) << stopped.error().chain();
}

TEST_F(QuickwitProcessTest, CommittedDocumentsSurviveAKill) {
  boost::uuids::uuid user{};
  const std::string index_id = search::user_index_id(user);
  {
    auto process = start();
    ASSERT_TRUE(process.ok()) << process.error().chain();
    auto client = search::QuickwitClient::new_local(process->endpoint()).value();
    auto config = search::local_index_config(directory_ / "state.search", user, client.index_heap_bytes()).value();
    ASSERT_TRUE(loop_.block_on(client.ensure_index(config)).ok());
    ASSERT_EQ(loop_.block_on(ingest(client, index_id))->status, 200);
    // The kill bypasses stop(), so nothing gets a chance to flush or shut down cleanly.
    ASSERT_EQ(::kill(process->process_id(), SIGKILL), 0);
    auto error = loop_.block_on(process->wait());
    // Only the prefix naming the signal is compared.
    EXPECT_THAT(error.message(), StartsWith("Quickwit exited unexpectedly with signal: 9 (SIGKILL). Read "));
  }
  // The restart must succeed on the directory the killed process held, and both committed
  // documents must be found.
  auto process = start();
  ASSERT_TRUE(process.ok()) << process.error().chain();
  auto client = search::QuickwitClient::new_local(process->endpoint()).value();
  auto all = loop_.block_on(client.search_if_index_exists(index_id, "*", 10, 0));
  ASSERT_TRUE(all.ok()) << all.error().chain();
  ASSERT_TRUE(all->has_value());
  EXPECT_EQ((*all)->num_hits, 2u);
  EXPECT_TRUE(loop_.block_on(process->stop()).ok());
}

// A script in place of the executable, wrapping the stand-in; the environment is empty, so it
// names its tools by path.
fs::path write_wrapper(const fs::path& directory, const std::string& name, const std::string& body) {
  // Writes the shebang line and body, then sets owner read, write and execute so the script can be
  // run as the executable.
  fs::create_directories(directory);
  fs::path script = directory / name;
  std::FILE* file = std::fopen(script.c_str(), "w");
  std::fputs(("#!/bin/sh\n" + body).c_str(), file);
  std::fclose(file);
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

TEST_F(QuickwitProcessTest, FailsAtOnceWhenTheEndpointBelongsToAnotherNode) {
  // The script copies its third argument, the config file path, with node_id rewritten, then runs
  // the real engine on the copy so it reports a node the starter does not expect.
  binary_ = write_wrapper(directory_ / "bin", "other-node",
                          "/bin/sed 's/\"node_id\": \"[^\"]*\"/\"node_id\": \"local-other\"/' \"$3\" > \"$3.other\"\n"
                          "exec " + (fs::path(NORVANE_BIN_DIR) / "quickwit").string() + " run --config \"$3.other\" --no-color\n");
  auto process = start();
  ASSERT_FALSE(process.ok());
  EXPECT_THAT(process.error().message(), StartsWith("Quickwit startup failed. Read "));
  ASSERT_NE(process.error().cause(), nullptr);
  EXPECT_EQ(process.error().cause()->message(), "the local Quickwit endpoint belongs to another node");
  // The failed start killed its child and released the lock: a new start may take the directory.
  binary_ = fs::path(NORVANE_BIN_DIR) / "quickwit";
  auto again = start();
  ASSERT_TRUE(again.ok()) << again.error().chain();
  EXPECT_TRUE(loop_.block_on(again->stop()).ok());
}

// Listens on `port` once a line arrives on `started`, and never accepts: connections complete,
// requests are never answered.
boost::asio::awaitable<void> listen_silently_once(boost::asio::posix::stream_descriptor& started,
                                                   boost::asio::ip::tcp::acceptor& silent, std::uint16_t port) {
  char byte;
  // Waits for one byte from the FIFO, the sign that the wrapper has run.
  co_await started.async_read_some(boost::asio::buffer(&byte, 1), boost::asio::use_awaitable);
  silent.open(boost::asio::ip::tcp::v4());
  silent.set_option(boost::asio::socket_base::reuse_address(true));
  silent.bind({boost::asio::ip::make_address_v4("127.0.0.1"), port});
  silent.listen(16);
}

TEST_F(QuickwitProcessTest, AnEngineThatNeverAnswersEndsTheStartAtItsDeadline) {
  // The engine tells the test it runs; the test then takes its port and holds every request.
  fs::create_directories(directory_);
  const fs::path started_path = directory_ / "started";
  ASSERT_EQ(::mkfifo(started_path.c_str(), 0600), 0);
  // The wrapper signals through the FIFO and then sleeps without serving anything.
  binary_ = write_wrapper(directory_ / "bin", "silent",
                          "echo started > " + started_path.string() + "\nexec /bin/sleep 60\n");
  // Opened for writing too, so it never reads as ended and the engine never blocks opening it.
  boost::asio::posix::stream_descriptor started(loop_.context(), ::open(started_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  boost::asio::ip::tcp::acceptor silent(loop_.context());
  // Binds only after the wrapper starts, because a port taken before the start is refused as
  // occupied, as in RefusesAnOccupiedRestPort.
  boost::asio::co_spawn(loop_.context(), listen_silently_once(started, silent, port_), boost::asio::detached);

  std::optional<Result<QuickwitProcess>> process;
  // A 300 ms deadline bounds the start; the result is stored so the loop can tell when it ended.
  auto start_briefly = [&]() -> boost::asio::awaitable<void> {
    process.emplace(co_await QuickwitProcess::start_in_worker_group_with_profile(
        binary_, directory_ / "state.quickwit", port_, false, std::chrono::milliseconds(300)));
  };
  boost::asio::co_spawn(loop_.context(), start_briefly(), boost::asio::detached);
  // A bound for the test only: the start must end on its own long before.
  loop_.run_until([&] { return process.has_value(); }, std::chrono::seconds(20));
  ASSERT_TRUE(process.has_value()) << "the start was still waiting on an unanswered request";
  ASSERT_FALSE(process->ok());
  EXPECT_THAT(process->error().message(), StartsWith("Quickwit startup failed. Read "));
  ASSERT_NE(process->error().cause(), nullptr);
  EXPECT_EQ(process->error().cause()->message(), "Quickwit did not become ready within 30 seconds");
  // An open acceptor shows the wrapper reached the FIFO and the port was held, so the failure came
  // from unanswered requests, not refused connections.
  EXPECT_TRUE(silent.is_open()) << "the engine was reached";
}

TEST_F(QuickwitProcessTest, ReportsAnUnsuccessfulShutdown) {
  // Runs the engine in the background and traps INT: it forwards the signal, waits for the engine,
  // then exits 3.
  binary_ = write_wrapper(directory_ / "bin", "exits-3",
                          (fs::path(NORVANE_BIN_DIR) / "quickwit").string() + " \"$@\" &\n"
                          "child=$!\n"
                          "trap '/bin/kill -INT $child; wait $child; exit 3' INT\n"
                          "wait $child\n");
  auto process = start();
  ASSERT_TRUE(process.ok()) << process.error().chain();
  auto stopped = loop_.block_on(process->stop());
  ASSERT_FALSE(stopped.ok());
  // Exit status 3 can only come from the trap, so stop() signals the wrapper with SIGINT and
  // reports its non-zero status.
  EXPECT_EQ(stopped.error().message(), "Quickwit shutdown failed with exit status: 3");
}

}  // namespace
}  // namespace norvane::desktop
