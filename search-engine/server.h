#pragma once

#include <boost/asio.hpp>

#include "search-engine/node.h"

namespace norvane::search_engine {

// Serves the REST API on the node's address until the context stops. Also holds the gossip (UDP)
// and gRPC (TCP) ports, which Quickwit occupies too, so a clash shows up at start as it would
// with Quickwit.
class Server {
 public:
  Server(boost::asio::io_context& context, Node& node);
  // Binds the three ports; fails with the port that could not be bound.
  Outcome<void> bind();
  // The bound REST port; the system's choice when the configuration asks for port 0.
  std::uint16_t rest_port() const { return acceptor_.local_endpoint().port(); }
  void start();
  void stop();

 private:
  boost::asio::awaitable<void> accept_loop();

  boost::asio::io_context& context_;
  Node& node_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ip::tcp::acceptor grpc_;
  boost::asio::ip::udp::socket gossip_;
};

}  // namespace norvane::search_engine
