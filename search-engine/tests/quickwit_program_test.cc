// The `quickwit` program itself, started as the worker starts it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "async/child_process.h"
#include "common/tests/processes.h"
#include "common/tests/test_data.h"
#include "search-engine/node.h"
#include "search-engine/open_stores.h"
#include "search/tests/loopback_ports.h"

namespace norvane::search_engine {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace fs = std::filesystem;
using asio::ip::tcp;

class QuickwitProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("quickwit-program-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    port_ = search::testing::free_ports();
    const fs::path node = node_folder();
    fs::create_directories(node);
    std::ofstream(root_ / "node.json")
        << R"({"version":"0.8","node_id":"program-test","listen_address":"127.0.0.1","rest":{"listen_port":)" << port_
        << R"(},"data_dir":")" << (node / "data").string() << R"(","metastore_uri":"file://)"
        << (node / "metastore").string() << R"(","default_index_root_uri":"file://)" << (node / "indexes").string()
        << R"("})";
    async::Command command{.program = (fs::path(NORVANE_BIN_DIR) / "quickwit").string(),
                           .args = {"run", "--config", (root_ / "node.json").string(), "--no-color"},
                           .stdout_mode = async::OutputMode::null};
    child_.emplace(async::Child::spawn(command).value());
    stderr_ = child_->take_stderr();
  }
  void TearDown() override {
    child_.reset();
    fs::remove_all(root_);
  }

  // Reads the program's standard error until it has printed `text`; false at its end.
  bool printed(std::string_view text) {
    char chunk[512];
    while (output_.find(text) == std::string::npos) {
      ssize_t n = ::read(stderr_.get(), chunk, sizeof chunk);
      if (n <= 0) return false;
      output_.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }

  // A connection the engine has accepted and answered once, kept open.
  tcp::socket answered_connection() {
    tcp::socket socket(client_);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
    http::request<http::empty_body> request(http::verb::get, "/health/readyz", 11);
    request.set(http::field::host, host());
    http::write(socket, request);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    EXPECT_EQ(response.body(), "true");
    return socket;
  }

  // One request as the worker sends it, on a connection of its own; the answer.
  http::response<http::string_body> exchange(http::verb method, const std::string& target, std::string body = {}) {
    tcp::socket socket(client_);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
    http::request<http::string_body> request(method, target, 11);
    request.set(http::field::host, host());
    if (!body.empty()) request.set(http::field::content_type, "application/json");
    request.body() = std::move(body);
    request.prepare_payload();
    http::write(socket, request);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    return response;
  }

  // The Host the worker sends.
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  // The engine's own folder: its metastore, data and default index root are in it.
  virtual fs::path node_folder() const { return root_; }

  // The fixture's index configuration under another id, at `uri` when given.
  static std::string index_config(const std::string& id, const std::string& uri = {}) {
    boost::json::object config = boost::json::parse(norvane::testing::read_test_data("index_config.json")).as_object();
    config["index_id"] = id;
    if (!uri.empty()) config["index_uri"] = uri;
    return boost::json::serialize(config);
  }

  fs::path root_;
  std::uint16_t port_ = 0;
  std::optional<async::Child> child_;
  async::UniqueFd stderr_;
  std::string output_;
  asio::io_context client_;
};

TEST_F(QuickwitProgramTest, AnswersTheRequestInHandOnSigintThenExits) {
  ASSERT_TRUE(printed("serving REST")) << output_;
  tcp::socket idle = answered_connection();
  tcp::socket busy = answered_connection();
  // A request whose body is half sent when the signal comes.
  std::string body = norvane::testing::read_test_data("index_config.json");
  std::string head = "POST /api/v1/indexes HTTP/1.1\r\nHost: " + host() +
                     "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\n\r\n";
  std::size_t half = body.size() / 2;
  asio::write(busy, asio::buffer(head + body.substr(0, half)));
  ASSERT_TRUE(child_->kill(SIGINT).ok());
  ASSERT_TRUE(printed("shutting down")) << output_;
  asio::write(busy, asio::buffer(body.substr(half)));

  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(busy, buffer, response);
  EXPECT_EQ(response.result_int(), 200u) << response.body();
  EXPECT_FALSE(response.keep_alive());
  char byte;
  boost::system::error_code ec;
  idle.read_some(asio::buffer(&byte, 1), ec);
  EXPECT_EQ(ec, asio::error::eof);
  auto status = child_->wait();
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->success()) << status->to_string() << "\n" << output_;
}

// Started by a process that is then killed outright (as a worker killed with its parent), the
// engine stops: nobody would be left to stop it.
TEST(QuickwitProgram, StopsWhenTheProcessThatStartedItDies) {
  const fs::path root = fs::temp_directory_path() / ("quickwit-orphan-test-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  const std::uint16_t port = search::testing::free_ports();
  std::ofstream(root / "node.json")
      << R"({"version":"0.8","node_id":"orphan-test","listen_address":"127.0.0.1","rest":{"listen_port":)" << port
      << R"(},"data_dir":")" << (root / "data").string() << R"(","metastore_uri":"file://)"
      << (root / "metastore").string() << R"(","default_index_root_uri":"file://)" << (root / "indexes").string()
      << R"("})";
  auto starter = async::Child::spawn(async::Command{
      .program = "/bin/sh",
      // The engine's standard input is a file the starter holds, as the worker hands its lock.
      .args = {"-c", R"(exec 3<>"$2"; "$0" run --config "$1" --no-color <&3 & echo $!; wait)",
               (fs::path(NORVANE_BIN_DIR) / "quickwit").string(), (root / "node.json").string(),
               (root / "helper.lock").string()},
      .stderr_mode = async::OutputMode::null});
  ASSERT_TRUE(starter.ok()) << starter.error().chain();
  async::UniqueFd out = starter->take_stdout();
  std::string line;
  for (char c; ::read(out.get(), &c, 1) == 1 && c != '\n';) line.push_back(c);
  const pid_t engine = static_cast<pid_t>(std::stol(line));
  ASSERT_TRUE(starter->kill(SIGKILL).ok());
  EXPECT_TRUE(starter->wait().ok());
  bool running = true;
  for (int tries = 0; tries < 6000 && (running = norvane::testing::running(engine)); ++tries) ::usleep(10'000);
  EXPECT_FALSE(running);
  fs::remove_all(root);
}

// The engine's resident memory in bytes, from /proc.
std::uint64_t resident_bytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// Idle connections by the thousand and headers announcing 10 MiB bodies that never come: the
// engine goes on answering its health check at once, holding neither a thread per connection
// beyond its limit nor memory for the announced bodies.
// The descriptors the process has open, and the most it may have, from /proc.
std::pair<std::size_t, std::uint64_t> descriptors(pid_t pid) {
  const fs::path proc = "/proc/" + std::to_string(pid);
  std::size_t open = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(proc / "fd")) ++open;
  std::ifstream limits(proc / "limits");
  std::uint64_t most = 0;
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind("Max open files", 0) == 0) most = std::stoull(line.substr(std::string("Max open files").size()));
  }
  return {open, most};
}

// The indexes hold the user's chats: what the engine makes is the user's alone. An index is made
// for every owner who ever signs in, so there is no most: the engine keeps few of them open, and
// its descriptors stay few however many there are.
TEST_F(QuickwitProgramTest, KeepsItsFilesPrivateAndItsDescriptorsFewHoweverManyIndexes) {
  ASSERT_TRUE(printed("serving REST")) << output_;
  constexpr std::size_t kIndexes = 160;
  for (std::size_t i = 0; i < kIndexes; ++i) {
    auto created = exchange(http::verb::post, "/api/v1/indexes", index_config("user-" + std::to_string(i)));
    ASSERT_EQ(created.result_int(), 200u) << i << ": " << created.body();
  }
  const auto [open, most] = descriptors(child_->pid());
  ASSERT_GT(most, 0u);
  EXPECT_LT(open, std::min<std::uint64_t>(most / 2, 512)) << "descriptors open of " << most;

  // Each of them is searched and written as ever, the first (closed since) included.
  for (const std::string id : {"user-0", "user-16", "user-159"}) {
    auto ingested = exchange(http::verb::post, "/api/v1/" + id + "/ingest?commit=force",
                             norvane::testing::read_test_data("messages.ndjson"));
    ASSERT_EQ(ingested.result_int(), 200u) << ingested.body();
    auto found = exchange(http::verb::get, "/api/v1/" + id + "/search?query=*&max_hits=0");
    EXPECT_NE(found.body().find(R"("num_hits":6)"), std::string::npos) << id << ": " << found.body();
  }
  EXPECT_LT(descriptors(child_->pid()).first, std::min<std::uint64_t>(most / 2, 512));

  auto mode = [](const fs::path& path) {
    return static_cast<unsigned>(fs::symlink_status(path).permissions() & fs::perms::mask);
  };
  for (const fs::path& folder : {root_ / "metastore", root_ / "indexes", root_ / "indexes" / "user-0"}) {
    EXPECT_EQ(mode(folder), 0700u) << folder;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.is_regular_file()) EXPECT_EQ(mode(entry.path()), 0600u) << entry.path();
    }
  }
}

// An index that the limit of open indexes closed is checked when opened again, as at start: with a
// shard or its whole folder removed meanwhile, it is set aside, said once in the log however often
// it is asked for, its searches and ingests find it gone, and it is created afresh.
TEST_F(QuickwitProgramTest, AnIndexOpenedAgainIsCheckedAsAtStart) {
  ASSERT_TRUE(printed("serving REST")) << output_;
  const std::string messages = norvane::testing::read_test_data("messages.ndjson");
  auto create = [&](const std::string& id) {
    ASSERT_EQ(exchange(http::verb::post, "/api/v1/indexes", index_config(id)).result_int(), 200u) << id;
    ASSERT_EQ(exchange(http::verb::post, "/api/v1/" + id + "/ingest?commit=force", messages).result_int(), 200u);
  };
  auto hits = [&](const std::string& id) {
    return exchange(http::verb::get, "/api/v1/" + id + "/search?query=*&max_hits=0");
  };
  create("user-shard");
  create("user-folder");
  for (std::size_t i = 0; i < OpenStores::kLimit; ++i) {
    create("user-other-" + std::to_string(i));
    EXPECT_NE(hits("user-other-" + std::to_string(i)).body().find(R"("num_hits":6)"), std::string::npos);
  }
  fs::remove(root_ / "indexes" / "user-shard" / "index-2.sqlite3");
  fs::remove_all(root_ / "indexes" / "user-folder");
  for (const std::string id : {"user-shard", "user-folder"}) {
    SCOPED_TRACE(id);
    for (int use = 0; use < 3; ++use) {
      auto found = hits(id);
      EXPECT_EQ(found.result_int(), 404u) << found.body();
      EXPECT_EQ(exchange(http::verb::post, "/api/v1/" + id + "/ingest", messages).result_int(), 404u);
    }
    create(id);
    EXPECT_NE(hits(id).body().find(R"("num_hits":6)"), std::string::npos);
  }
  ASSERT_TRUE(child_->kill(SIGINT).ok());
  printed("the end of its output");
  ASSERT_TRUE(child_->wait().ok());
  for (const std::string id : {"user-shard", "user-folder"}) {
    const std::string said = "index `" + id + "`";
    const std::size_t first = output_.find(said);
    EXPECT_NE(output_.find(said + " is damaged ("), std::string::npos) << output_;
    EXPECT_EQ(output_.find(said, first + 1), std::string::npos) << "said more than once:\n" << output_;
  }
  EXPECT_NE(output_.find("index-2.sqlite3 is missing"), std::string::npos) << output_;
  EXPECT_NE(output_.find("its folder is missing"), std::string::npos) << output_;
}

// Under a low limit of descriptors the engine starts and serves: the server's own come first, and
// the indexes take turns in what is left, each opened in place of idle ones when asked for; what
// does not fit even so answers 500 for now. Nothing aborts.
TEST_F(QuickwitProgramTest, ServesItsIndexesUnderALowLimitOfDescriptors) {
  ASSERT_TRUE(printed("serving REST")) << output_;
  constexpr std::size_t kIndexes = 30;
  const std::string messages = norvane::testing::read_test_data("messages.ndjson");
  for (std::size_t i = 0; i < kIndexes; ++i) {
    const std::string id = "user-" + std::to_string(i);
    ASSERT_EQ(exchange(http::verb::post, "/api/v1/indexes", index_config(id)).result_int(), 200u) << id;
    ASSERT_EQ(exchange(http::verb::post, "/api/v1/" + id + "/ingest?commit=force", messages).result_int(), 200u);
  }
  ASSERT_TRUE(child_->kill(SIGINT).ok());
  ASSERT_TRUE(child_->wait().ok());
  struct Case {
    int limit;
    bool all_open;  // else an index, or its readers, may not fit beside the server: 500 for now
  };
  for (const Case c : {Case{160, true}, Case{64, false}}) {
    SCOPED_TRACE(c.limit);
    async::Command command{
        .program = "/bin/sh",
        .args = {"-c", R"(ulimit -n "$1" && exec "$0" run --config "$2" --no-color)",
                 (fs::path(NORVANE_BIN_DIR) / "quickwit").string(), std::to_string(c.limit),
                 (root_ / "node.json").string()},
        .stdout_mode = async::OutputMode::null};
    child_.emplace(async::Child::spawn(command).value());
    stderr_ = child_->take_stderr();
    output_.clear();
    ASSERT_TRUE(printed("serving REST")) << output_;
    for (int round = 0; round < 2; ++round) {
      for (std::size_t i = 0; i < kIndexes; i += round == 0 ? 1 : 7) {
        const std::string id = "user-" + std::to_string(i);
        auto found = exchange(http::verb::get, "/api/v1/" + id + "/search?query=*&max_hits=0");
        if (c.all_open || found.result_int() == 200) {
          EXPECT_NE(found.body().find(R"("num_hits":6)"), std::string::npos) << id << ": " << found.body();
        } else {
          EXPECT_EQ(found.result_int(), 500u) << id << ": " << found.body();
          EXPECT_NE(found.body().find("(Too many open files)"), std::string::npos) << id << ": " << found.body();
        }
      }
    }
    ASSERT_TRUE(child_->kill(SIGTERM).ok());
    auto ended = child_->wait();
    ASSERT_TRUE(ended.ok());
    EXPECT_TRUE(ended->success()) << ended->to_string() << "\n" << output_;
  }
}

// The engine's folder where the worker keeps it: `norvane/state.quickwit`, beside Norvane's own
// files and the local history's folder.
class IndexPlacesProgramTest : public QuickwitProgramTest {
 protected:
  fs::path norvane() const { return root_ / "norvane"; }
  fs::path node_folder() const override { return norvane() / "state.quickwit"; }
};

// Each spelling of a place that is taken, the engine's own folders and Norvane's files are
// refused, and make nothing.
TEST_F(IndexPlacesProgramTest, RefusesEachSpellingAndPlaceThatIsNotAnIndexs) {
  ASSERT_TRUE(printed("serving REST")) << output_;
  std::ofstream(norvane() / "state.json") << "{}";
  const std::string first = (norvane() / "state.search" / "first" / "index").string();
  ASSERT_EQ(exchange(http::verb::post, "/api/v1/indexes", index_config("user-first", "file://" + first)).result_int(), 200u);
  const std::string n = norvane().string();
  const std::vector<std::string> refused = {
      "file://" + n + "/./state.search/first/index",
      "file://" + n + "//state.search//first/index/",
      "file://" + n + "/state.quickwit",
      "file://" + n + "/state.quickwit/metastore",
      "file://" + n + "/state.quickwit/data",
      "file://" + n + "/state.json",
      "file://" + n,
      "file://" + n + "/made" + std::string(1, '\0') + "/index",
      "file://" + n + "/made\nline/index",
      // Longer than SQLite opens a database at.
      "file://" + n + "/made/" + std::string(200, 'a') + "/" + std::string(200, 'a') + "/" + std::string(100, 'a'),
  };
  int i = 0;
  for (const std::string& uri : refused) {
    SCOPED_TRACE(uri);
    auto answer = exchange(http::verb::post, "/api/v1/indexes", index_config("user-refused-" + std::to_string(i++), uri));
    EXPECT_EQ(answer.result_int(), 400u) << answer.body();
  }
  const auto listed = exchange(http::verb::get, "/api/v1/indexes").body();
  EXPECT_EQ(listed.find("user-refused"), std::string::npos) << listed;
  EXPECT_FALSE(fs::exists(norvane() / "made"));
  EXPECT_FALSE(fs::exists(norvane() / "made\nline"));
  EXPECT_EQ(fs::file_size(norvane() / "state.json"), 2u);
  for (const auto& entry : fs::directory_iterator(node_folder() / "metastore")) {
    EXPECT_EQ(entry.path().filename(), "user-first.json");
  }
}

// Creations at a place one of whose names is swapped, meanwhile, between a folder, a link leading
// elsewhere and a file: none makes anything where the link leads, not even where the link leads to
// folders like the place's own.
TEST_F(IndexPlacesProgramTest, CreationsRacedAgainstALinkMakeNothingOutside) {
  ASSERT_TRUE(printed("serving REST")) << output_;
  const fs::path race = norvane() / "state.search";
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(race / "swapped");
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, race / "link");
  std::ofstream(race / "file") << "x";
  // Where the link leads, the folders of every place already are: only a file made through the
  // link would show.
  constexpr int kCreations = 200;
  for (int i = 0; i < kCreations; ++i) fs::create_directories(elsewhere / ("id" + std::to_string(i)) / "index");
  std::atomic<bool> racing{true};
  std::thread swapper([&] {
    const std::string swapped = (race / "swapped").string();
    for (std::size_t turn = 0; racing.load(); ++turn) {
      const std::string other = (race / (turn % 4 < 2 ? "link" : "file")).string();
      ::renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
    }
  });
  for (int i = 0; i < kCreations; ++i) {
    const std::string uri = "file://" + (race / "swapped" / ("id" + std::to_string(i)) / "index").string();
    auto answer = exchange(http::verb::post, "/api/v1/indexes", index_config("user-race-" + std::to_string(i), uri));
    // Made inside, or refused: a creation walks the place several times, and a link met on any
    // walk refuses it.
    EXPECT_TRUE(answer.result_int() == 200u || answer.result_int() == 400u || answer.result_int() == 500u)
        << answer.result_int() << " " << answer.body();
  }
  racing = false;
  swapper.join();
  for (const auto& entry : fs::recursive_directory_iterator(elsewhere)) {
    EXPECT_TRUE(entry.is_directory() && !entry.is_symlink()) << entry.path() << " made through the link";
  }
  // Once nothing is swapped, an index is made as ever.
  auto after = exchange(http::verb::post, "/api/v1/indexes",
                        index_config("user-after", "file://" + (race / "after" / "index").string()));
  EXPECT_EQ(after.result_int(), 200u) << after.body();
}

TEST_F(QuickwitProgramTest, StaysResponsiveUnderIdleConnectionsAndAnnouncedBodies) {
  ASSERT_TRUE(printed("serving REST")) << output_;
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit saved = limit;
  limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 4096));
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_GE(limit.rlim_cur, 1200u) << "the test needs 1,200 descriptors";

  std::vector<tcp::socket> flood;
  for (int i = 0; i < 1000; ++i) {
    flood.emplace_back(client_).connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
  }
  const std::string announced = "POST /api/v1/any/ingest HTTP/1.1\r\nHost: " + host() +
                                "\r\nContent-Type: application/json\r\nContent-Length: 10485760\r\n\r\n";
  for (int i = 0; i < 100; ++i) {
    flood.emplace_back(client_).connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
    asio::write(flood.back(), asio::buffer(announced));
  }
  // Once it has taken in the connections queued before it (a sanitized build takes a while),
  // each new one is answered within the second.
  answered_connection();
  for (int round = 0; round < 5; ++round) {
    const auto asked = std::chrono::steady_clock::now();
    tcp::socket owner = answered_connection();
    EXPECT_LE(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1)) << "round " << round;
  }
  EXPECT_LT(resident_bytes(child_->pid()), 300u << 20);
  flood.clear();
  ::setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
}  // namespace norvane::search_engine
