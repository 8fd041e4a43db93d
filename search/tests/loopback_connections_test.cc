/*
 * Tests LoopbackConnections, a pool of kept TCP connections to a local HTTP port, through
 * send_loopback and QuickwitClient against a FakeHttpServer whose script sets how each answer
 * ends. A table of cases sends two requests through one pool and checks whether the second reuses
 * the idle connection, opens a new one, is resent once after a close with no answer, or fails
 * without a resend once part of an answer has arrived. Other tests check three things: an answer
 * marked "Connection: close" leaves nothing idle, the idle count stops at kMaxIdle after
 * concurrent requests, and copies of a client share the pool across runtimes.
 */
#include "search/loopback_connections.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "async/runtime.h"
#include "async/task.h"
#include "async/tests/loop.h"
#include "search/loopback_http.h"
#include "search/quickwit_client.h"
#include "search/tests/fake_http_server.h"

namespace norvane::search {
namespace {

using testing::FakeHttpServer;
using testing::ScriptedResponse;
using Ending = ScriptedResponse::Ending;
using ::testing::HasSubstr;

// A fixed POST with a JSON body; every request in these tests is this one.
const HttpRequestSpec kRequest{boost::beast::http::verb::post, "/api/v1/u/search", "application/json", "{}"};

// One scripted exchange of two requests; connections and requests are the totals the server saw,
// counting any resend.
struct SecondRequestCase {
  const char* name;
  std::vector<ScriptedResponse> script;  // the first request is answered by the first entry
  std::string body;                      // of the second answer; empty: it fails with `error`
  std::string error;
  std::size_t connections;
  std::size_t requests;
};

TEST(LoopbackConnectionsTest, ASecondRequestReusesTheConnectionOrReplacesAClosedOne) {
  // In the unanswered case the server sees three requests, because the second is sent again on a
  // new connection. When that retry is also unanswered, the error is returned after the single
  // retry and the "never" answer stays unused. A cut answer is not resent, so its case shows two
  // requests on one connection.
  const std::vector<SecondRequestCase> cases = {
      {"kept and reused", {{200, "first"}, {200, "second"}}, "second", "", 1, 2},
      {"closed by the server after the first answer",
       {{200, "first", false, Ending::closed_after}, {200, "second"}}, "second", "", 2, 2},
      {"closed by the server without answering: sent again on a new connection",
       {{200, "first"}, {200, "", false, Ending::closed_unanswered}, {200, "second"}}, "second", "", 2, 3},
      {"the new connection fails too: no third try",
       {{200, "first"}, {200, "", false, Ending::closed_unanswered}, {200, "", false, Ending::closed_unanswered},
        {200, "never"}},
       "", "error reading response for url (http://127.0.0.1:PORT/api/v1/u/search): end of stream", 2, 3},
      {"part of the answer arrived: never sent again",
       {{200, "first"}, {200, "a body long enough to be cut", false, Ending::closed_mid_answer}, {200, "never"}},
       "", "error reading response for url (http://127.0.0.1:PORT/api/v1/u/search): partial message", 1, 2},
  };
  for (const auto& c : cases) {
    async::testing::Loop loop;
    FakeHttpServer server(loop.context());
    server.keep_connections_alive();
    server.script(c.script);
    LoopbackConnections connections(server.port());
    auto first = loop.block_on(send_loopback(connections, kRequest));
    ASSERT_TRUE(first.ok()) << c.name;
    EXPECT_EQ(first->body, "first") << c.name;
    auto second = loop.block_on(send_loopback(connections, kRequest));
    if (c.body.empty()) {
      ASSERT_FALSE(second.ok()) << c.name;
      std::string error = c.error;
      // The server's port is known only at run time, so it replaces PORT in the expected message.
      error.replace(error.find("PORT"), 4, std::to_string(server.port()));
      EXPECT_EQ(second.error().error.message(), error) << c.name;
      EXPECT_EQ(second.error().kind, TransportError::Kind::other) << c.name;
      // A failed request leaves no connection idle in the pool.
      EXPECT_EQ(connections.idle(), 0u) << c.name;
    } else {
      ASSERT_TRUE(second.ok()) << c.name;
      EXPECT_EQ(second->body, c.body) << c.name;
      EXPECT_EQ(connections.idle(), 1u) << c.name;
    }
    // Lets the server finish its side of the exchange before its counters are read.
    loop.settle();
    EXPECT_EQ(server.connections(), c.connections) << c.name;
    EXPECT_EQ(server.requests().size(), c.requests) << c.name;
  }
}

TEST(LoopbackConnectionsTest, AConnectionTheServerWillCloseIsNotKept) {
  async::testing::Loop loop;
  FakeHttpServer server(loop.context());  // answers with "Connection: close"
  server.script({{200, "first"}, {200, "second"}});
  LoopbackConnections connections(server.port());
  EXPECT_TRUE(loop.block_on(send_loopback(connections, kRequest)).ok());
  EXPECT_EQ(connections.idle(), 0u);
  // The first connection was dropped, so this request opens a second one.
  EXPECT_EQ(loop.block_on(send_loopback(connections, kRequest))->body, "second");
  EXPECT_EQ(server.connections(), 2u);
}

TEST(LoopbackConnectionsTest, OnlySoManyIdleConnectionsAreKept) {
  async::testing::Loop loop;
  FakeHttpServer server(loop.context());
  server.keep_connections_alive();
  server.respond_with([](const testing::RecordedRequest&) { return ScriptedResponse{200, "ok"}; });
  LoopbackConnections connections(server.port());
  // Starts kMaxIdle + 2 requests at once so that each needs its own connection, then joins them
  // all; outcome.ok() is the task's result and value().ok() the request's.
  auto at_once = [&]() -> boost::asio::awaitable<void> {
    std::vector<async::Task<Result<BufferedResponse, TransportError>>> requests;
    for (std::size_t i = 0; i < LoopbackConnections::kMaxIdle + 2; ++i) {
      requests.push_back(async::spawn(co_await boost::asio::this_coro::executor, send_loopback(connections, kRequest)));
    }
    for (auto& request : requests) {
      auto outcome = co_await request.join();
      EXPECT_TRUE(outcome.ok() && outcome.value().ok());
    }
  };
  loop.block_on(at_once());
  EXPECT_EQ(server.connections(), LoopbackConnections::kMaxIdle + 2);
  // Only kMaxIdle of the finished connections are kept; the other two are closed.
  EXPECT_EQ(connections.idle(), LoopbackConnections::kMaxIdle);
}

// A kept connection is a bare descriptor: a request on another runtime uses it safely, even once
// the runtime that made it is gone. The copies of a client share their connections.
TEST(LoopbackConnectionsTest, ClientCopiesShareAConnectionAcrossRuntimes) {
  // The server runs on its own runtime so that it outlives the client runtimes made and dropped
  // below.
  async::Runtime server_runtime(1, 1);
  FakeHttpServer server(server_runtime.context());
  server.keep_connections_alive();
  server.respond_with([](const testing::RecordedRequest&) { return ScriptedResponse{200, "ok"}; });
  auto client = QuickwitClient::new_local("http://127.0.0.1:" + std::to_string(server.port()) + "/").value();
  {
    // This runtime is destroyed after its one request, which leaves the connection it opened idle
    // in the client's pool.
    async::Runtime first(1, 1);
    EXPECT_EQ(first.block_on(client.send(kRequest)).value()->body, "ok");
  }
  // The copy has different request limits but the same pool: its request on a third runtime goes
  // over the first connection, as a server count of one shows.
  auto copy = client.with_local_request_limits(RequestLimits{1, 1, 1}).value();
  async::testing::Loop second;
  auto outcome =
      second.block_on(copy.request(RequestPool::lookup, RetryPolicy::standard, [] { return kRequest; }));
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->body, "ok");
  EXPECT_EQ(server.connections(), 1u);
  // The server's thread may still be finishing the answer the client has already read.
  server_runtime.stop();
}

}  // namespace
}  // namespace norvane::search
