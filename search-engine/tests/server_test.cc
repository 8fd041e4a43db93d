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
#include <tuple>
#include <vector>

#include "common/tests/processes.h"
#include "common/tests/test_data.h"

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

  // The Host the worker sends.
  std::string host() const { return "127.0.0.1:" + std::to_string(server_->rest_port()); }

  // An ingest request whose body is over the 10 MiB limit.
  http::request<http::string_body> oversized_ingest() const {
    http::request<http::string_body> request(http::verb::post, "/api/v1/user-fixture/ingest", 11);
    request.set(http::field::host, host());
    request.set(http::field::content_type, "application/x-ndjson");
    request.body() = std::string(11 << 20, 'x');
    request.prepare_payload();
    return request;
  }

  // The body of the liveness check's answer on `socket`.
  std::string livez(tcp::socket& socket) const {
    http::request<http::string_body> request(http::verb::get, "/health/livez", 11);
    request.set(http::field::host, host());
    http::write(socket, request);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    return response.body();
  }

  // Limits descriptors to those open and `spare` more, and connects `client`, opened before: with
  // none spare the server cannot accept the connection until the returned limit is restored.
  rlimit connect_without_descriptors(tcp::socket& client, boost::system::error_code& connected, int spare = 0) {
    client.open(tcp::v4());
    rlimit saved{};
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(lowest_free_descriptor() + spare);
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
    asio::write(socket, asio::buffer("POST /api/v1/user-fixture/ingest HTTP/1.1\r\nHost: " + host() +
                                     "\r\nContent-Type: application/x-ndjson\r\nContent-Length: 10485760\r\n\r\n"));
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
  // Small socket buffers cannot hold the body's last part: only the server's reading of it lets
  // the write end.
  socket.set_option(asio::socket_base::send_buffer_size(65536));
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
  request.set(http::field::host, host());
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
  // One client reads at once; another sends its whole request first, and reads the answer rather
  // than a reset.
  for (bool sends_first : {false, true}) {
    SCOPED_TRACE(sends_first ? "request sent first" : "read at once");
    tcp::socket refused = connect();
    if (sends_first) {
      http::request<http::string_body> request(http::verb::post, "/api/v1/user-fixture/ingest", 11);
      request.set(http::field::host, host());
      request.set(http::field::content_type, "application/x-ndjson");
      request.body() = std::string(64 << 10, '\n');
      request.prepare_payload();
      http::write(refused, request);
    }
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    boost::system::error_code ec;
    http::read(refused, buffer, response, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(response.result_int(), 503u);
    EXPECT_EQ(response.body(), R"({"message":"too many connections"})");
    EXPECT_FALSE(response.keep_alive());
  }

  first.reset();
  ASSERT_TRUE(reaches({1, 0}));
  tcp::socket later = connect();
  EXPECT_EQ(livez(later), "true");
}

// A request that a web page could make, or one for another name or port, is refused from its head
// alone, and changes nothing; the worker's requests pass.
TEST_F(ServerTest, RefusesWhatOnlyAWebPageWouldSend) {
  start({});
  const std::string port = std::to_string(server_->rest_port());
  const std::string config = norvane::testing::read_test_data("index_config.json");
  const std::string ingest = norvane::testing::read_test_data("messages.ndjson");
  struct Case {
    const char* name;
    std::string method_and_target;
    std::string headers;
    std::string body;
    unsigned status;
  };
  const std::string create = "POST /api/v1/indexes";
  const std::string add = "POST /api/v1/user-fixture/ingest?commit=force";
  const std::string list = "GET /api/v1/indexes";
  const std::string json = "Content-Type: application/json\r\n";
  const std::vector<Case> cases = {
      {"a foreign name", list, "Host: evil.example:" + port + "\r\n", "", 403},
      {"a foreign name creating", create, "Host: evil.example:" + port + "\r\n" + json, config, 403},
      {"another port", list, "Host: 127.0.0.1:" + std::to_string(server_->rest_port() + 1) + "\r\n", "", 403},
      {"no port", list, "Host: 127.0.0.1\r\n", "", 403},
      {"no Host", list, "", "", 400},
      {"two Hosts", list, "Host: 127.0.0.1:" + port + "\r\nHost: 127.0.0.1:" + port + "\r\n", "", 400},
      {"a page's Origin", list, "Host: 127.0.0.1:" + port + "\r\nOrigin: http://evil.example\r\n", "", 403},
      {"the loopback's own Origin", create,
       "Host: 127.0.0.1:" + port + "\r\nOrigin: http://127.0.0.1:" + port + "\r\n" + json, config, 403},
      {"a cross-site page's image", list, "Host: 127.0.0.1:" + port + "\r\nSec-Fetch-Site: cross-site\r\n", "", 403},
      {"a page on another port", list, "Host: 127.0.0.1:" + port + "\r\nSec-Fetch-Site: same-site\r\n", "", 403},
      {"a same-site page creating", create,
       "Host: 127.0.0.1:" + port + "\r\nSec-Fetch-Site: same-site\r\n" + json, config, 403},
      {"the user's own navigation", list, "Host: 127.0.0.1:" + port + "\r\nSec-Fetch-Site: none\r\n", "", 200},
      {"a form's text creating", create, "Host: 127.0.0.1:" + port + "\r\nContent-Type: text/plain\r\n", config, 415},
      {"a form's text ingesting", add, "Host: 127.0.0.1:" + port + "\r\nContent-Type: text/plain\r\n", ingest, 415},
      {"a form's fields creating", create,
       "Host: 127.0.0.1:" + port + "\r\nContent-Type: application/x-www-form-urlencoded\r\n", config, 415},
      {"no type creating", create, "Host: 127.0.0.1:" + port + "\r\n", config, 415},
      {"localhost", list, "Host: localhost:" + port + "\r\n", "", 200},
      {"the IPv6 loopback", list, "Host: [::1]:" + port + "\r\n", "", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tcp::socket socket = connect();
    asio::write(socket, asio::buffer(c.method_and_target + " HTTP/1.1\r\n" + c.headers +
                                     "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body));
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    boost::system::error_code ec;
    http::read(socket, buffer, response, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(response.result_int(), c.status) << response.body();
  }
  EXPECT_TRUE(node_->list_indexes().empty());

  // The worker's own requests: JSON and NDJSON, with its Host.
  for (const auto& [target, type, body] : {std::tuple{create, "application/json", config},
                                           std::tuple{add, "application/x-ndjson; charset=utf-8", ingest}}) {
    tcp::socket socket = connect();
    asio::write(socket, asio::buffer(target + " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nContent-Type: " + type +
                                     "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    EXPECT_EQ(response.result_int(), 200u) << target << ": " << response.body();
  }
  EXPECT_EQ(node_->store("user-fixture").value()->search(SearchRequest{"*", 0, 0, std::nullopt}).value().num_hits, 6u);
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
  {
    // The client's context makes its own descriptors with its first socket, and the server its
    // socket for owner lookups with the first lookup.
    tcp::socket first = connect();
    EXPECT_EQ(livez(first), "true");
  }
  await_threads(idle);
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

// A connection accepted with the last free descriptor ends cleanly and the server runs on: under the
// limit the connection's own context cannot be made and it closes unserved; at the limit it is
// answered 503.
TEST_F(ServerTest, EndsAConnectionAcceptedWithTheLastDescriptor) {
  start({}, true, 2);
  tcp::socket first = request_in_hand(0);
  ASSERT_TRUE(reaches({1, 0}));
  {
    tcp::socket client(client_);
    boost::system::error_code connected;
    const rlimit saved = connect_without_descriptors(client, connected, 1);
    char byte;
    boost::system::error_code ec;
    client.read_some(asio::buffer(&byte, 1), ec);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_FALSE(connected);
    EXPECT_EQ(ec, asio::error::eof);
  }
  tcp::socket second = request_in_hand(1);
  ASSERT_TRUE(reaches({2, 0}));
  tcp::socket client(client_);
  boost::system::error_code connected;
  const rlimit saved = connect_without_descriptors(client, connected, 1);
  // The request is sent at once, so that the answer does not wait for it.
  http::request<http::string_body> request(http::verb::get, "/health/livez", 11);
  request.set(http::field::host, host());
  boost::system::error_code ec;
  http::write(client, request, ec);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  if (!ec) http::read(client, buffer, response, ec);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_FALSE(connected);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(response.result_int(), 503u);
}

TEST_F(ServerTest, ClosesConnectionsThatStayIdle) {
  start({.connection_timeout = 500ms});
  // One idle from the start, one idle after an answer, one stuck in the middle of a request.
  tcp::socket fresh = connect();
  tcp::socket answered = connect();
  http::request<http::string_body> request(http::verb::get, "/health/livez", 11);
  request.set(http::field::host, host());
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
