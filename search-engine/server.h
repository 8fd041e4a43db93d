#pragma once

#include <boost/asio.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "async/http_connection.h"
#include "search-engine/node.h"

namespace norvane::search_engine {

struct ServerTimes {
  // How long a connection may wait for its next request, and how long reading one request or
  // writing one answer may take.
  std::chrono::steady_clock::duration connection_timeout = std::chrono::seconds(30);
  // The wait before accepting again after a failed accept (for example out of descriptors), so
  // that a lasting failure does not spin.
  std::chrono::steady_clock::duration accept_retry = async::kAcceptRetry;
  // How long after the last large request freed memory is given back to the system; requests
  // that follow each other closely (an indexing run) reuse it instead.
  std::chrono::steady_clock::duration trim_delay = std::chrono::seconds(1);
};

// The most connections served at once: each takes a thread and four descriptors.
inline constexpr std::size_t kMaxConnections = 512;
// The most accepted connections whose owner is being looked up at once; past it the accept loop
// looks up the next one itself, and accepts no more meanwhile.
inline constexpr std::size_t kMaxOwnerChecks = 64;
// The most connections over the limit being told so at once; past it one is told without waiting
// for its request.
inline constexpr std::size_t kMaxBusyAnswers = 64;

// Serves the REST API on the node's address. The listening sockets need only one thread running
// the context; each connection is served by a thread of its own, so that a long request (an
// ingest, a search of common words) holds up neither the sockets nor other connections. Who owns
// an accepted connection is looked up on a small pool of threads, not on the accept loop, so that
// another user's flood of connections is only accepted and closed there. Also
// holds the gossip (UDP) and gRPC (TCP) ports, which Quickwit occupies too, so a clash shows up at
// start as it would with Quickwit. At `max_connections` a new connection closes the one that has
// waited longest for a request, or is answered 503 when every one is in the middle of a request.
class Server {
 public:
  Server(boost::asio::io_context& context, Node& node, ServerTimes times = {},
         std::size_t max_connections = kMaxConnections);
  // Stops, and waits for the connections' threads. The context must no longer be running.
  ~Server();
  // Binds the three ports; fails with the port that could not be bound.
  Outcome<void> bind();
  // The bound REST port; the system's choice when the configuration asks for port 0.
  std::uint16_t rest_port() const { return rest_port_; }
  void start();
  // Runs the context until it runs out of work, then waits for the connections' threads.
  void run();
  struct ConnectionCounts {
    std::size_t open = 0;  // being served (counted against the limit)
    std::size_t idle = 0;  // of those, waiting for a request
    friend bool operator==(const ConnectionCounts&, const ConnectionCounts&) = default;
  };
  ConnectionCounts connection_counts();
  // Stops accepting and closes idle connections; a request being read or answered still gets its
  // answer, after which its connection closes. `run` returns once all are done. Callable from any
  // thread.
  void stop();

 private:
  struct Connection;

  boost::asio::awaitable<void> accept_loop();
  // Has the owner of a connection just accepted looked up on checks_, or here when many are.
  void check_owner(boost::asio::ip::tcp::socket socket);
  // Serves a connection (of checks_) if this user's, or closes it unread.
  void admit(boost::asio::ip::tcp::socket socket);
  // Tells a connection over the limit so, after its request came.
  void refuse_busy(boost::asio::ip::tcp::socket socket);
  boost::asio::awaitable<void> serve(std::shared_ptr<Connection> connection);
  // Reads one request of the connection, answers it and writes the answer.
  boost::asio::awaitable<async::RequestServed> answer(Connection& connection, boost::beast::flat_buffer& buffer);
  void forget(const std::shared_ptr<Connection>& connection);
  // Closes the connection if it waits for a request; called with mutex_ held or not.
  static void close_if_idle(Connection& connection);
  // Closes the connection that has waited longest for a request and stops counting it; false
  // when every connection has a request in hand. Called with mutex_ held.
  bool make_room();
  // Gives freed memory back to the system once no large request has come for a while.
  void trim_memory_later();
  // Joins the threads of the connections, or of those already served only.
  void join_connections(bool served_only);

  boost::asio::io_context& context_;
  Node& node_;
  ServerTimes times_;
  std::size_t max_connections_;
  boost::asio::strand<boost::asio::io_context::executor_type> strand_;  // the listening sockets
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ip::tcp::acceptor grpc_;
  boost::asio::ip::udp::socket gossip_;
  boost::asio::steady_timer retry_timer_;
  boost::asio::steady_timer trim_timer_;  // on strand_
  boost::asio::thread_pool checks_{2};     // looks up the owners of accepted connections
  std::atomic<std::size_t> checking_{0};   // connections on checks_ whose owner is not known yet
  std::atomic<std::size_t> busy_answers_{0};
  std::uint16_t rest_port_ = 0;
  std::mutex mutex_;
  bool stopping_ = false;                              // guarded by mutex_
  std::set<std::shared_ptr<Connection>> connections_;  // guarded by mutex_: those being served, less those closed to make room
  std::vector<std::shared_ptr<Connection>> threads_;   // guarded by mutex_: those whose thread is to be joined
};

}  // namespace norvane::search_engine
