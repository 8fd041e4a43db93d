/*
 * Drives the MCP HTTP transport over loopback sockets against a small echo service, checking
 * status codes, bodies and headers byte for byte. ServedMcp serves a given service on a port it
 * reports through port(). Requests are written as raw HTTP text, with {port} placeholders filled
 * in by with_port, and exchange_raw and split_answer turn the raw reply into status, head and
 * body. The tests cover Host, Origin and Sec-Fetch-Site checks, transport refusals, JSON-RPC
 * errors and version negotiation. They also cover keep-alive and split reads, limits on headers,
 * bodies and connections, a peer check at accept, and stopping.
 */
#include "desktop-common/mcp/mcp_server/mcp_http.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "async/child_process.h"
#include "async/peer_user.h"
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "desktop-common/mcp/tests/mcp_test_server.h"

namespace norvane::desktop::mcp {
namespace {

namespace json = common::json;
using testing::exchange_raw;
using testing::post;
using testing::ServedMcp;
using testing::split_answer;

// Answers every call with its arguments, and knows one tool.
class EchoService : public McpService {
 public:
  // Declares only a tools capability; the initialize test expects exactly this object back as the
  // answered capabilities.
  json::Object server_info() const override {
    json::Object info;
    info.push_back("capabilities", json::read(R"({"tools":{}})").value());
    return info;
  }
  json::Array tool_declarations() const override { return {json::read(R"({"name":"echo"})").value()}; }
  // An unknown name gives kInvalidParams, which the transport test sees as JSON-RPC error -32602.
  // For echo, the arguments object itself is the result.
  boost::asio::awaitable<Result<json::Value, RpcError>> call_tool(std::string name, json::Object arguments) override {
    if (name != "echo") co_return Unexpected(RpcError{kInvalidParams, "tool not found"});
    co_return json::Value(std::move(arguments));
  }
};

class McpHttpTest : public ::testing::Test {
 protected:
  ServedMcp served{std::make_shared<EchoService>()};
  // Initialized from served, which must be declared first so the server is already listening.
  std::uint16_t port = served.port();
  std::string with_port(std::string text) {
    // Each search restarts from the beginning. This still ends, because every replacement removes
    // one placeholder and the port's digits add no braces; 6 is the length of "{port}".
    for (auto at = text.find("{port}"); at != std::string::npos; at = text.find("{port}")) {
      text.replace(at, 6, std::to_string(port));
    }
    return text;
  }
};

// Every accepted request in these tests is answered with an empty result for id 1.
constexpr std::string_view kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

TEST_F(McpHttpTest, HostAndOriginChecksRunBeforeAnythingElse) {
  struct Case {
    const char* name;
    std::string head;  // request line and headers before the blank line
    int status;
    std::string body;  // the whole body for refusals, a prefix for JSON answers
  };
  // Headers that make the POST otherwise valid, so each case turns only on its Host, Origin or
  // Sec-Fetch-Site lines.
  std::string json_headers = "Content-Type: application/json\r\nContent-Length: " + std::to_string(kPing.size()) + "\r\n";
  // Host matching ignores case and port, while [::1] is refused. Origin must be http on the
  // server's own port. Any Sec-Fetch-Site other than none is refused, even same-origin. An
  // HTTP/1.0 request without Host passes when its absolute target carries the authority. A refused
  // host on an unknown path gets 403, not 404.
  const Case cases[] = {
      {"no host", "POST /mcp HTTP/1.0\r\n" + json_headers, 400, "Bad Request: missing Host header"},
      {"host not ascii", "POST /mcp HTTP/1.1\r\nHost: l\xc3\xb6" "calhost\r\n" + json_headers, 400,
       "Bad Request: Invalid Host header encoding"},
      {"host not an authority", "POST /mcp HTTP/1.1\r\nHost: localhost:port\r\n" + json_headers, 400,
       "Bad Request: Invalid Host header"},
      {"two hosts", "POST /mcp HTTP/1.1\r\nHost: localhost\r\nHost: localhost\r\n" + json_headers, 400,
       "Bad Request: Invalid Host header"},
      {"rebinding", "POST /mcp HTTP/1.1\r\nHost: evil.example.com:{port}\r\n" + json_headers, 403,
       "Forbidden: Host header is not allowed"},
      {"ipv6 loopback", "POST /mcp HTTP/1.1\r\nHost: [::1]:{port}\r\n" + json_headers, 403,
       "Forbidden: Host header is not allowed"},
      {"origin not ascii", "POST /mcp HTTP/1.1\r\nHost: localhost\r\nOrigin: http://l\xc3\xb6\r\n" + json_headers, 400,
       "Bad Request: Invalid Origin header encoding"},
      {"origin not an origin", "POST /mcp HTTP/1.1\r\nHost: localhost\r\nOrigin: localhost:{port}\r\n" + json_headers,
       400, "Bad Request: Invalid Origin header"},
      {"https origin", "POST /mcp HTTP/1.1\r\nHost: localhost\r\nOrigin: https://localhost:{port}\r\n" + json_headers,
       403, "Forbidden: Origin header is not allowed"},
      {"origin of another port", "POST /mcp HTTP/1.1\r\nHost: localhost\r\nOrigin: http://localhost:1\r\n" + json_headers,
       403, "Forbidden: Origin header is not allowed"},
      {"opaque origin", "POST /mcp HTTP/1.1\r\nHost: localhost\r\nOrigin: null\r\n" + json_headers, 403,
       "Forbidden: Origin header is not allowed"},
      {"a cross-site page's request", "POST /mcp HTTP/1.1\r\nHost: localhost\r\nSec-Fetch-Site: cross-site\r\n" + json_headers,
       403, "Forbidden: requests of web pages are not allowed"},
      {"a page on another port", "POST /mcp HTTP/1.1\r\nHost: localhost\r\nSec-Fetch-Site: same-site\r\n" + json_headers,
       403, "Forbidden: requests of web pages are not allowed"},
      {"a page of the server's own origin",
       "POST /mcp HTTP/1.1\r\nHost: localhost\r\nOrigin: http://localhost:{port}\r\nSec-Fetch-Site: same-origin\r\n" +
           json_headers,
       403, "Forbidden: requests of web pages are not allowed"},
      {"refused host on another path", "GET /other HTTP/1.1\r\nHost: evil.example.com\r\n", 403,
       "Forbidden: Host header is not allowed"},
      {"localhost on any port", "POST /mcp HTTP/1.1\r\nHost: LocalHost:1\r\n" + json_headers, 200, "{"},
      {"127.0.0.1 without port", "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n" + json_headers, 200, "{"},
      {"own origin", "POST /mcp HTTP/1.1\r\nHost: localhost\r\nOrigin: http://localhost:{port}\r\n" + json_headers, 200,
       "{"},
      {"authority of an absolute target", "POST http://127.0.0.1:{port}/mcp HTTP/1.0\r\n" + json_headers, 200, "{"},
      {"the user's own navigation", "POST /mcp HTTP/1.1\r\nHost: localhost\r\nSec-Fetch-Site: none\r\n" + json_headers,
       200, "{"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The blank line ending the head is added here, then the ping body whose length json_headers
    // declares.
    auto answer = split_answer(exchange_raw(port, with_port(c.head) + "\r\n" + std::string(kPing)));
    EXPECT_EQ(answer.status, c.status);
    // Accepted cases must yield the full ping answer, and refusals must be plain text.
    if (c.status == 200) {
      EXPECT_EQ(answer.body, R"({"jsonrpc":"2.0","id":1,"result":{}})");
    } else {
      EXPECT_EQ(answer.body, c.body);
      EXPECT_NE(answer.head.find("Content-Type: text/plain"), std::string::npos);
    }
  }
}

TEST_F(McpHttpTest, TransportRefusalsAndJsonRpcErrors) {
  struct Case {
    const char* name;
    std::string request;
    int status;
    std::string body;
  };
  std::string host = "Host: localhost:{port}\r\n";
  // Every case passes the host check, so each answer shows the later stage that refused it. The
  // size limit is 1 MiB: a declared 1048577 bytes is 1048576 plus one. Batches and requests
  // without a jsonrpc version are Invalid Request. A notification or response gets 202 with an
  // empty body. A request whose params name no tool gets -32602. Repeated argument keys keep the
  // last value and come back sorted.
  const Case cases[] = {
      {"get", "GET /mcp HTTP/1.1\r\n" + host + "Accept: text/event-stream\r\n\r\n", 405, "Method Not Allowed"},
      {"delete", "DELETE /mcp HTTP/1.1\r\n" + host + "\r\n", 405, "Method Not Allowed"},
      {"other path", "POST /other HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", 404, "Not Found"},
      {"not json", "POST /mcp HTTP/1.1\r\n" + host + "Content-Type: text/plain\r\nContent-Length: 2\r\n\r\n{}", 415,
       "Unsupported Media Type: Content-Type must be application/json"},
      {"only event streams",
       "POST /mcp HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nAccept: text/event-stream\r\nContent-Length: 2\r\n\r\n{}",
       406, "Not Acceptable: Client must accept application/json"},
      // Refused on the declared length, before any of the body is read.
      {"too large", "POST /mcp HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: 1048577\r\n\r\n",
       413, "Payload Too Large"},
      {"parse error", post(port, "{"), 400, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {"batch", post(port, "[" + std::string(kPing) + "]"), 400,
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {"no version", post(port, R"({"id":1,"method":"ping"})"), 400,
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {"unknown method", post(port, R"({"jsonrpc":"2.0","id":"a","method":"resources/list"})"), 200,
       R"({"jsonrpc":"2.0","id":"a","error":{"code":-32601,"message":"Method not found"}})"},
      {"draft discovery under a newer version",
       post(port, R"({"jsonrpc":"2.0","id":0,"method":"server/discover"})", "MCP-Protocol-Version: 2026-07-28\r\n"), 200,
       R"({"jsonrpc":"2.0","id":0,"error":{"code":-32601,"message":"Method not found"}})"},
      {"unsupported version", post(port, std::string(kPing), "MCP-Protocol-Version: 2099-01-01\r\n"), 400,
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Bad Request: Unsupported protocol version"}})"},
      {"notification", post(port, R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), 202, ""},
      {"response", post(port, R"({"jsonrpc":"2.0","id":3,"result":{}})"), 202, ""},
      {"unknown tool", post(port, R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"nope"}})"), 200,
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"tool not found"}})"},
      {"tool list", post(port, R"({"jsonrpc":"2.0","id":"a\"b","method":"tools/list"})"), 200,
       R"({"jsonrpc":"2.0","id":"a\"b","result":{"tools":[{"name":"echo"}]}})"},
      {"arguments sorted, last repeat wins",
       post(port, R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo","arguments":{"b":1,"a":2,"b":3}}})"),
       200, R"({"jsonrpc":"2.0","id":2,"result":{"a":2,"b":3}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = split_answer(exchange_raw(port, with_port(c.request)));
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
    // No answer may carry a session id or CORS headers, and every 405 must name POST as the
    // allowed method.
    EXPECT_EQ(answer.head.find("Mcp-Session-Id"), std::string::npos);
    EXPECT_EQ(answer.head.find("Access-Control"), std::string::npos);
    if (c.status == 405) {
      EXPECT_NE(answer.head.find("Allow: POST"), std::string::npos);
    }
  }
}

TEST_F(McpHttpTest, InitializeNegotiatesTheProtocolVersion) {
  struct Case {
    const char* requested;
    const char* answered;
  };
  // A supported requested version is echoed back; for 2026-07-28 the server answers 2025-11-25
  // instead.
  const Case cases[] = {{"2025-06-18", "2025-06-18"}, {"2025-11-25", "2025-11-25"}, {"2026-07-28", "2025-11-25"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested);
    std::string body = std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")") +
                       c.requested + R"(","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";
    auto answer = split_answer(exchange_raw(port, post(port, body)));
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, std::string(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":")") + c.answered +
                               R"(","capabilities":{"tools":{}}}})");
  }
}

TEST_F(McpHttpTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  // Two requests concatenated into one write on one connection must both be answered.
  std::string two = post(port, std::string(kPing)) + post(port, R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  std::string raw = exchange_raw(port, two);
  EXPECT_NE(raw.find(R"({"jsonrpc":"2.0","id":1,"result":{}})"), std::string::npos);
  EXPECT_NE(raw.find(R"({"jsonrpc":"2.0","id":2,"result":{}})"), std::string::npos);
}

// However the bytes of a request arrive, it is read whole; what follows it is the next request.
TEST_F(McpHttpTest, RequestsSplitAcrossWritesAreReadWhole) {
  const std::string request = post(port, std::string(kPing));
  const std::size_t header_end = request.find("\r\n\r\n") + 4;
  // The splits fall 5 bytes into the request line, in the middle of the blank-line terminator,
  // exactly at the end of the head, and 10 bytes into the body.
  for (std::size_t split : {std::size_t{5}, header_end - 2, header_end, header_end + 10}) {
    SCOPED_TRACE(split);
    boost::asio::io_context context;
    boost::asio::ip::tcp::socket socket(context);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    boost::asio::write(socket, boost::asio::buffer(request.substr(0, split)));
    // The second write carries the rest of the request plus a whole second one, so bytes past the
    // first request's Content-Length must be kept for the next request.
    boost::asio::write(socket, boost::asio::buffer(request.substr(split) + request));
    // Half-closing lets the server see the end of input, so the read below can run to the end of
    // the stream.
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send);
    std::string raw;
    boost::system::error_code ec;
    boost::asio::read(socket, boost::asio::dynamic_buffer(raw), ec);
    const std::string answer = R"({"jsonrpc":"2.0","id":1,"result":{}})";
    auto first = raw.find(answer);
    ASSERT_NE(first, std::string::npos) << raw;
    EXPECT_NE(raw.find(answer, first + answer.size()), std::string::npos) << raw;
  }
}

TEST(McpHttpServerTest, BindingAPortInUseSaysWhy) {
  ServedMcp served(std::make_shared<EchoService>());
  boost::asio::io_context context;
  McpHttpServer second(context, std::make_shared<EchoService>());
  // The first server still holds the port, so this bind has to fail.
  auto bound = second.bind(served.port());
  ASSERT_FALSE(bound.ok());
  // One text that names the port and what to do.
  EXPECT_EQ(bound.error().message(), "port " + std::to_string(served.port()) +
                                         " on 127.0.0.1 is already in use, probably by another Norvane; quit it, "
                                         "or, in a development run (--ephemeral), choose another port with --mcp-port");
}

TEST(McpHttpServerTest, OversizedHeadersCloseTheConnection) {
  // Sent whole before the answer is read: bytes the server leaves unread must not reset the
  // connection before the refusal arrives.
  struct Case {
    const char* name;
    std::string extra_headers;
    std::string body;
    int status;
  };
  // Each case uses its own server. The headers are 9000 bytes and 256 KiB, and the body is 1 MiB
  // plus one byte, one past the declared-length limit seen in the transport test.
  const Case cases[] = {
      {"header over the limit", "X-Big: " + std::string(9000, 'a') + "\r\n", std::string(kPing), 431},
      {"header far over the limit", "X-Big: " + std::string(256 * 1024, 'a') + "\r\n", std::string(kPing), 431},
      {"body over the limit", "", std::string(1024 * 1024 + 1, ' '), 413},
  };
  for (const Case& c : cases) {
    ServedMcp served(std::make_shared<EchoService>());
    std::string raw = exchange_raw(served.port(), post(served.port(), c.body, c.extra_headers));
    EXPECT_EQ(split_answer(raw).status, c.status) << c.name;
  }
}

TEST(McpHttpServerTest, StopClosesIdleConnectionsAndReturns) {
  ServedMcp served(std::make_shared<EchoService>());
  boost::asio::io_context context;
  boost::asio::ip::tcp::socket idle(context);
  idle.connect({boost::asio::ip::make_address("127.0.0.1"), served.port()});
  // Stopping while a connection sits idle must still return and report success; the idle client
  // then sees end of stream or a reset.
  served.stop();
  EXPECT_TRUE(served.result().ok());
  char byte;
  boost::system::error_code ec;
  idle.read_some(boost::asio::buffer(&byte, 1), ec);
  EXPECT_TRUE(ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset) << ec.message();
}

// A refused peer is closed at accept: idle connections of refused peers, more of them than there
// are slots, leave the slots to the peers that are served.
TEST(PeerCheckTest, RefusedPeersTakeNoSlotAndGetNoData) {
  // Read by the peer check at each accept, so flipping it changes how later connections are
  // treated.
  std::atomic<bool> admit{false};
  McpHttpLimits limits;
  // Five refused peers against two slots: if refused peers held slots, the admitted request at the
  // end could not be served.
  limits.max_connections = 2;
  ServedMcp served(std::make_shared<EchoService>(), limits,
                   [&](const boost::asio::ip::tcp::socket&) { return admit.load(); });
  boost::asio::io_context context;
  std::vector<boost::asio::ip::tcp::socket> refused;
  for (int i = 0; i < 5; ++i) {
    refused.emplace_back(context).connect({boost::asio::ip::make_address("127.0.0.1"), served.port()});
  }
  for (auto& socket : refused) {
    std::string got;
    boost::system::error_code ec;
    // Reads to the end, so a refused peer must get no bytes at all before the connection ends.
    boost::asio::read(socket, boost::asio::dynamic_buffer(got), ec);
    EXPECT_EQ(got, "");
    EXPECT_TRUE(ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset) << ec.message();
  }
  admit = true;
  EXPECT_EQ(split_answer(exchange_raw(served.port(), post(served.port(), std::string(kPing)))).status, 200);
}

// Over the limit a connection of our own is answered 503 and closed; once a slot is free again,
// requests are served.
TEST(McpHttpServerTest, AConnectionOverTheLimitIsToldSo) {
  McpHttpLimits limits;
  limits.max_connections = 2;
  ServedMcp served(std::make_shared<EchoService>(), limits);
  boost::asio::io_context context;
  std::vector<boost::asio::ip::tcp::socket> idle;
  // The two idle connections fill both slots, so the third connection gets the 503.
  for (int i = 0; i < 2; ++i) {
    idle.emplace_back(context).connect({boost::asio::ip::make_address("127.0.0.1"), served.port()});
  }
  auto refused = split_answer(exchange_raw(served.port(), post(served.port(), std::string(kPing))));
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, "Service Unavailable: too many connections");
  EXPECT_NE(refused.head.find("Connection: close"), std::string::npos) << refused.head;

  idle.front().close();
  int status = 0;
  // Retries up to 600 times, 50 ms apart (about 30 seconds), because the slot is not freed at the
  // instant close returns.
  for (int tries = 0; tries < 600 && status != 200; ++tries) {
    status = split_answer(exchange_raw(served.port(), post(served.port(), std::string(kPing)))).status;
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(status, 200);
}

// Run as root in CI, where another user's process is one setpriv away.
TEST(PeerCheckTest, AnotherUsersConnectionGetsNothingAndOursIsServed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  // The peer check here is async::is_own_user_peer, applied at accept.
  ServedMcp served(std::make_shared<EchoService>(), {}, async::is_own_user_peer);
  std::string url = "http://127.0.0.1:" + std::to_string(served.port()) + "/mcp";
  // With a prefix, its first word is the program and the rest its arguments, followed by "curl";
  // curl prints only the HTTP status code.
  auto curl = [&](std::vector<std::string> prefix) {
    async::Command command;
    command.program = prefix.empty() ? "curl" : prefix.front();
    if (!prefix.empty()) command.args.assign(prefix.begin() + 1, prefix.end());
    if (!prefix.empty()) command.args.push_back("curl");
    std::vector<std::string> args = {"-s", "-o", "/dev/null", "-w", "%{http_code}", "-H", "Content-Type: application/json",
                                     "--data", std::string(kPing), url};
    command.args.insert(command.args.end(), args.begin(), args.end());
    auto run = async::run_with_timeout(command, std::chrono::seconds(30));
    EXPECT_TRUE(run.ok());
    return run.ok() ? run->stdout_data : std::string();
  };
  // No status at all: the connection is closed before a byte is read or written.
  EXPECT_EQ(curl({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}), "000");
  // The same request from this process's own user is served.
  EXPECT_EQ(curl({}), "200");
}

}  // namespace
}  // namespace norvane::desktop::mcp
