/*
 * Test helpers for driving an MCP HTTP server over raw sockets. ServedMcp binds an McpHttpServer
 * to a free port, runs its serve coroutine on a thread of its own, and holds it until stopped or
 * destroyed. A test builds a request with post, sends it with exchange_raw, and splits the raw
 * reply with split_answer. The server's final Status becomes readable only once stop has returned.
 */
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>

#include "desktop-common/mcp/mcp_server/mcp_http.h"

namespace norvane::desktop::mcp::testing {

// An MCP HTTP server on a free loopback port, served on its own thread.
class ServedMcp {
 public:
  // The peer check is installed before bind, and only when one is given. A failed bind is recorded
  // as a test failure, but serve is still spawned.
  explicit ServedMcp(std::shared_ptr<McpService> service, McpHttpLimits limits = {},
                     PeerCheck peer_check = {})
      : server_(context_, std::move(service), limits) {
    if (peer_check) server_.set_peer_check(std::move(peer_check));
    auto bound = server_.bind(0);
    EXPECT_TRUE(bound.ok());
    boost::asio::co_spawn(context_, server_.serve(),
                          [this](std::exception_ptr, Status status) { served_.set_value(std::move(status)); });
    thread_ = std::thread([this] { context_.run(); });
  }
  // Stop must come before join: the thread's run() keeps going while serve still has work.
  ~ServedMcp() {
    stop();
    thread_.join();
  }
  std::uint16_t port() const { return server_.port(); }
  void stop() {
    // The promise's future can be taken only once, so stop() is made idempotent; the destructor
    // may call it after a test already has.
    if (stopped_) return;
    stopped_ = true;
    server_.stop();
    // Blocks until serve has finished, so result() is valid after this.
    finished_ = served_.get_future().get();
  }
  const Status& result() const { return finished_; }

 private:
  boost::asio::io_context context_;
  McpHttpServer server_;
  std::promise<Status> served_;
  Status finished_;
  bool stopped_ = false;
  std::thread thread_;
};

// Sends raw bytes on a new connection and reads until the server closes it.
inline std::string exchange_raw(std::uint16_t port, const std::string& bytes) {
  boost::asio::io_context context;
  boost::asio::ip::tcp::socket socket(context);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  boost::asio::write(socket, boost::asio::buffer(bytes));
  // Half-closing the sending side tells the server the request is complete. The read then runs
  // until the server closes the connection.
  socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send);
  std::string out;
  boost::system::error_code ec;
  // End of stream arrives as an error code; it is dropped and whatever was read is returned.
  boost::asio::read(socket, boost::asio::dynamic_buffer(out), ec);
  return out;
}

inline std::string post(std::uint16_t port, const std::string& body, const std::string& extra_headers = "") {
  // Content-Length is taken from the body's byte size. Each header in extra_headers must end with
  // its own CRLF, since it is pasted straight before Content-Length.
  return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n" + extra_headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The status code and body of a single raw answer.
struct RawAnswer {
  int status = 0;
  std::string head;
  std::string body;
};

inline RawAnswer split_answer(const std::string& raw) {
  RawAnswer answer;
  // With no blank line, head is the whole reply and body stays empty.
  auto end = raw.find("\r\n\r\n");
  answer.head = raw.substr(0, end);
  if (end != std::string::npos) answer.body = raw.substr(end + 4);
  // The status is the three characters after "HTTP/1.1 "; for example "HTTP/1.1 200 OK" gives
  // substr(9, 3) = "200". A reply of 12 bytes or fewer leaves status at 0.
  if (raw.size() > 12) answer.status = std::stoi(raw.substr(9, 3));
  return answer;
}

}  // namespace norvane::desktop::mcp::testing
