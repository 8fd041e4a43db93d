#include "search-engine/server.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "common/tests/processes.h"

namespace norvane::search_engine {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace fs = std::filesystem;
using asio::ip::tcp;
using namespace std::chrono_literals;

// The lowest free descriptor: a limit at it makes every new descriptor fail with EMFILE.
int lowest_free_descriptor() {
  int fd = ::dup(0);
  ::close(fd);
  return fd;
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("server-test-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    NodeConfig config;
    config.rest_port = 0;
    config.gossip_port = 0;
    config.grpc_port = 0;
    config.metastore_dir = (root_ / "metastore").string();
    config.default_index_root = "file://" + (root_ / "indexes").string();
    node_ = Node::open(config).value();
  }
  void TearDown() override {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
    node_.reset();
    fs::remove_all(root_);
  }

  void start(ServerTimes times, bool own_thread = true, std::size_t max_connections = kMaxConnections) {
    server_.emplace(context_, *node_, times, max_connections);
    ASSERT_TRUE(server_->bind().ok());
    server_->start();
    if (own_thread) thread_ = std::thread([this] { context_.run(); });
  }

  // An ingest request whose body is over the 10 MiB limit.
  static http::request<http::string_body> oversized_ingest() {
    http::request<http::string_body> request(http::verb::post, "/api/v1/user-fixture/ingest", 11);
    request.body() = std::string(11 << 20, 'x');
    request.prepare_payload();
    return request;
  }

  // The body of the liveness check's answer on `socket`.
  static std::string livez(tcp::socket& socket) {
    http::request<http::string_body> request(http::verb::get, "/health/livez", 11);
    http::write(socket, request);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    return response.body();
  }

  // Limits descriptors to those open and connects `client`, opened before: the server cannot
  // accept the connection until the returned limit is restored.
  rlimit connect_without_descriptors(tcp::socket& client, boost::system::error_code& connected) {
    client.open(tcp::v4());
    rlimit saved{};
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(lowest_free_descriptor());
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    client.connect(tcp::endpoint(asio::ip::address_v4::loopback(), server_->rest_port()), connected);
    return saved;
  }

  // Runs a handler on the server's context and waits for it: what the context had to do before
  // (accepting, trying to accept, joining a finished connection's thread) is done.
  void settle() {
    std::promise<void> ran;
    asio::post(context_, [&ran] { ran.set_value(); });
    ran.get_future().wait();
  }

  // Waits until the process runs exactly `count` threads, so that the connections' threads that were
  // to end have ended and those of new connections have started, then until the server has joined
  // the ended ones. The count must hold on three reads in a row: a listing of the threads taken
  // while one exits can miss another.
  void await_threads(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int steady = 0;
    std::size_t seen = 0;
    while (steady < 3 && std::chrono::steady_clock::now() < deadline) {
      seen = norvane::testing::thread_count();
      steady = seen == count ? steady + 1 : 0;
      if (steady < 3) std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(steady, 3) << "threads: " << seen << ", expected " << count;
    settle();
  }

  // Waits until the server's connections are `counts` (they change as its threads run).
  bool reaches(Server::ConnectionCounts counts) {
    for (int tries = 0; tries < 1000; ++tries) {
      if (server_->connection_counts() == counts) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // A request whose body never comes: the server holds it in hand. Sent once the connection waits
  // for it, so that a connection counted as not idle has its request in hand, not a thread yet to
  // start (which the server would take for idle a moment later).
  tcp::socket request_in_hand(std::size_t open_before) {
    tcp::socket socket = connect();
    EXPECT_TRUE(reaches({open_before + 1, 1}));
    asio::write(socket, asio::buffer(std::string("POST /api/v1/user-fixture/ingest HTTP/1.1\r\nHost: x\r\n"
                                                 "Content-Length: 10485760\r\n\r\n")));
    return socket;
  }

  tcp::socket connect() {
    tcp::socket socket(client_);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), server_->rest_port()));
    return socket;
  }

  fs::path root_;
  std::unique_ptr<Node> node_;
  asio::io_context context_;
  std::optional<Server> server_;
  std::thread thread_;
  asio::io_context client_;
};

TEST_F(ServerTest, RefusesABodyOverTenMebibytes) {
  start({});
  tcp::socket socket = connect();
  const http::request<http::string_body> request = oversized_ingest();
  // The answer may come before the whole body is sent, and the write may then fail.
  std::thread writer([&] {
    boost::system::error_code ignored;
    http::write(socket, request, ignored);
  });
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  writer.join();
  EXPECT_EQ(response.result_int(), 413u);
  EXPECT_EQ(response.body(), R"({"message":"the request body exceeds 10 MiB"})");
}

// A client that sends its whole request before reading the answer still gets the refusal: the
// rest of the body is read and dropped before the connection closes, instead of resetting it.
TEST_F(ServerTest, RefusesABodyOverTenMebibytesSentWholeFirst) {
  start({});
  tcp::socket socket = connect();
  const http::request<http::string_body> request = oversized_ingest();
  boost::system::error_code written;
  http::write(socket, request, written);
  ASSERT_FALSE(written) << written.message();
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  EXPECT_EQ(response.result_int(), 413u);
}

TEST_F(ServerTest, AnswersARequestWithALongTarget) {
  start({});
  tcp::socket socket = connect();
  http::request<http::string_body> request(http::verb::get, "/health/livez?q=" + std::string(100'000, 'x'), 11);
  http::write(socket, request);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  EXPECT_EQ(response.result_int(), 200u);
}

// Each connection has a thread of its own; one that ended is joined while those still open go on
// being served.
// At its limit the server closes the connection that has waited longest for a request to serve
// a new one; the others go on being served.
TEST_F(ServerTest, AtTheLimitTheLongestIdleConnectionMakesRoom) {
  start({}, true, 2);
  tcp::socket first = connect();
  EXPECT_EQ(livez(first), "true");
  ASSERT_TRUE(reaches({1, 1}));
  tcp::socket second = connect();
  EXPECT_EQ(livez(second), "true");
  ASSERT_TRUE(reaches({2, 2}));
  tcp::socket third = connect();
  EXPECT_EQ(livez(third), "true");
  char byte;
  boost::system::error_code ec;
  first.read_some(asio::buffer(&byte, 1), ec);
  EXPECT_EQ(ec, asio::error::eof);
  EXPECT_EQ(livez(second), "true");
  EXPECT_EQ(livez(third), "true");
}

// When every connection has a request in hand, a new one is answered 503 and closed; once one
// ends, new connections are served again.
TEST_F(ServerTest, AtTheLimitWithEveryRequestInHandANewConnectionGets503) {
  start({}, true, 2);
  std::optional<tcp::socket> first = request_in_hand(0);
  tcp::socket second = request_in_hand(1);
  ASSERT_TRUE(reaches({2, 0}));
  tcp::socket refused = connect();
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(refused, buffer, response);
  EXPECT_EQ(response.result_int(), 503u);
  EXPECT_EQ(response.body(), R"({"message":"too many connections"})");
  EXPECT_FALSE(response.keep_alive());

  first.reset();
  ASSERT_TRUE(reaches({1, 0}));
  tcp::socket later = connect();
  EXPECT_EQ(livez(later), "true");
}

TEST_F(ServerTest, ServesConnectionsWhileOthersComeAndGo) {
  start({});
  const std::size_t idle = norvane::testing::thread_count();
  std::vector<tcp::socket> open;
  for (int i = 0; i < 3; ++i) {
    std::optional<tcp::socket> served = connect();
    open.push_back(connect());
    EXPECT_EQ(livez(*served), "true");
    served.reset();
    // The new connection's thread has started and the closed one is forgotten; then its thread ends.
    ASSERT_TRUE(reaches({open.size(), open.size()}));
    await_threads(idle + open.size());
  }
  open.push_back(connect());
  for (tcp::socket& socket : open) EXPECT_EQ(livez(socket), "true");
}

// A connection's thread and context hold descriptors of their own, given back once it ends, also
// when no other connection comes.
TEST_F(ServerTest, GivesBackTheDescriptorsOfEndedConnections) {
  start({});
  using norvane::testing::open_descriptors;
  const std::size_t idle = norvane::testing::thread_count();
  tcp::socket{client_};  // the client's context makes its own descriptors with its first socket
  settle();  // the server has made the context of the next connection
  const auto before = open_descriptors();
  for (int i = 0; i < 5; ++i) {
    tcp::socket socket = connect();
    EXPECT_EQ(livez(socket), "true");
  }
  await_threads(idle);
  EXPECT_LE(open_descriptors(), before);
}

// Out of descriptors, the server waits and tries again, and serves the waiting connection once
// they are freed: each try makes the connection's own context, which takes descriptors too.
TEST_F(ServerTest, AcceptsAgainOnceDescriptorsAreFreed) {
  start({.accept_retry = 20ms});
  // Serves connections while descriptors are plenty: UBSan's first check of a type needs one. The
  // first one's descriptors are given back before the limit (at the latest when the second is
  // accepted); the second stays open, so that none are given back under it.
  const std::size_t idle = norvane::testing::thread_count();
  {
    tcp::socket first = connect();
    ASSERT_EQ(livez(first), "true");
  }
  await_threads(idle);
  tcp::socket second = connect();
  ASSERT_EQ(livez(second), "true");
  tcp::socket client(client_);
  boost::system::error_code connected;
  const rlimit saved = connect_without_descriptors(client, connected);
  // The connection is queued: once the server has run, it has tried to accept it and failed.
  settle();
  settle();
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_FALSE(connected);
  EXPECT_EQ(livez(client), "true");
}

TEST_F(ServerTest, ClosesConnectionsThatStayIdle) {
  start({.connection_timeout = 500ms});
  // One idle from the start, one idle after an answer, one stuck in the middle of a request.
  tcp::socket fresh = connect();
  tcp::socket answered = connect();
  http::request<http::string_body> request(http::verb::get, "/health/livez", 11);
  http::write(answered, request);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(answered, buffer, response);
  ASSERT_EQ(response.body(), "true");
  tcp::socket partial = connect();
  asio::write(partial, asio::buffer(std::string_view("GET /health/livez HTTP/1.1\r\nHost:")));
  for (tcp::socket* socket : {&fresh, &answered, &partial}) {
    char byte;
    boost::system::error_code ec;
    socket->read_some(asio::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, asio::error::eof);
  }
}

TEST_F(ServerTest, WaitsAfterAFailedAcceptInsteadOfSpinning) {
  start({.accept_retry = 1h}, false);
  // Runs the loop once while descriptors are plenty: UBSan's first check of a type needs one.
  context_.poll();
  tcp::socket client(client_);
  boost::system::error_code connected;
  const rlimit saved = connect_without_descriptors(client, connected);
  bool out_of_descriptors = ::dup(0) < 0 && errno == EMFILE;
  // Failing accepts that are retried at once would always leave work ready to run.
  int ready = 0;
  while (ready < 10000 && context_.poll_one() > 0) ++ready;
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_FALSE(connected);
  ASSERT_TRUE(out_of_descriptors);
  EXPECT_LT(ready, 10000);
  server_->stop();
  context_.run();  // ends: the stop also ends the wait before the next accept
}

}  // namespace
}  // namespace norvane::search_engine
