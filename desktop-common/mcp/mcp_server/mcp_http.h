#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "async/http_connection.h"
#include "common/result.h"
#include "desktop-common/mcp/mcp_server/mcp_protocol.h"

// The streamable HTTP transport of the local MCP server at "/mcp" on 127.0.0.1: stateless, POST
// only, every JSON-RPC request answered by one JSON body, no event streams, no sessions.
namespace norvane::desktop::mcp {

struct McpHttpLimits {
  std::size_t max_body = 1024 * 1024;
  std::uint32_t max_header = 8 * 1024;
  std::size_t max_connections = 64;
  std::chrono::steady_clock::duration read_timeout = std::chrono::seconds(30);  // one request
  std::chrono::steady_clock::duration idle_timeout = std::chrono::seconds(60);  // between requests
};

// Decides at accept whether a connection's peer may be served. A refused connection is closed at
// once: it takes none of the connection slots and gets no data. It must cost the same whatever
// else the machine holds.
using PeerCheck = std::function<bool(const boost::asio::ip::tcp::socket&)>;

class McpHttpServer {
 public:
  McpHttpServer(boost::asio::io_context& context, std::shared_ptr<McpService> service, McpHttpLimits limits = {});
  ~McpHttpServer();
  McpHttpServer(const McpHttpServer&) = delete;
  McpHttpServer& operator=(const McpHttpServer&) = delete;

  // Binds 127.0.0.1 on `port` (0: the system's choice); the address is reusable at once, so a
  // restart of the services rebinds the same port.
  Status bind(std::uint16_t port);
  std::uint16_t port() const { return port_; }
  void set_peer_check(PeerCheck check) { peer_check_ = std::move(check); }

  // Accepts and serves until `stop`, then returns once every connection has ended. Fails with
  // the accept error that ended serving.
  boost::asio::awaitable<Status> serve();
  // Stops accepting and closes idle connections; requests being read or answered still get
  // their answers. Callable from any thread.
  void stop();

 private:
  struct Connection;

  // Checks the peer of a connection just accepted and hands it to `admit`, or closes it unread;
  // false once the server stops.
  bool admit_accepted(boost::asio::ip::tcp::socket socket);
  // Serves a connection whose peer passed, or tells it that there is no slot.
  boost::asio::awaitable<void> admit(std::shared_ptr<Connection> connection);
  boost::asio::awaitable<void> serve_connection(std::shared_ptr<Connection> connection);
  // Reads one request, answers it and writes the answer.
  boost::asio::awaitable<async::RequestServed> answer_request(boost::beast::tcp_stream& stream,
                                                              boost::beast::flat_buffer& buffer);
  void forget(const std::shared_ptr<Connection>& connection);
  // One admission ended; with mutex_ held.
  void admitted();
  // Whether serving has ended once stopping: no connection and no admission left. With mutex_ held.
  bool drained() const { return connections_.empty() && admitting_ == 0; }

  boost::asio::io_context& context_;
  std::shared_ptr<McpService> service_;
  McpHttpLimits limits_;
  PeerCheck peer_check_;
  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_timer_;
  boost::asio::steady_timer drained_;  // cancelled when the last connection ends after a stop
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  bool stopping_ = false;                              // guarded by mutex_
  std::set<std::shared_ptr<Connection>> connections_;  // guarded by mutex_
  std::size_t admitting_ = 0;                          // guarded by mutex_: accepted, not yet served nor told
  std::size_t busy_answers_ = 0;                       // guarded by mutex_: of those, being told there is no slot
  // Whether the server still exists, for the stop's work on the strand: serving can end, and the
  // owner destroy the server, before that work has run.
  struct Liveness {
    std::mutex mutex;
    bool gone = false;
  };
  std::shared_ptr<Liveness> liveness_ = std::make_shared<Liveness>();
};

}  // namespace norvane::desktop::mcp
