#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "common/result.h"
#include "online-service/records.h"
#include "online-service/service.h"

namespace norvane::online_service {

// The three loopback listeners (online API, identity service, control) in front of a Service.
class Server {
 public:
  Server(boost::asio::io_context& context, Service& service);
  // Binds 127.0.0.1 on the given ports (0: the system's choice) and tells the service.
  Result<BoundPorts> bind(const BoundPorts& wanted);
  void start();
  void stop();

 private:
  boost::asio::awaitable<void> accept_loop(boost::asio::ip::tcp::acceptor& acceptor, Listener listener);
  boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket, Listener listener);

  boost::asio::io_context& context_;
  Service& service_;
  boost::asio::ip::tcp::acceptor api_;
  boost::asio::ip::tcp::acceptor identity_;
  boost::asio::ip::tcp::acceptor control_;
};

}  // namespace norvane::online_service
