#include "search-engine/server.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "search-engine/rest_api.h"

namespace norvane::search_engine {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

asio::awaitable<void> serve_connection(tcp::socket socket, Node& node) {
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kMaxRequestBody);
    boost::system::error_code ec;
    co_await http::async_read(socket, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == http::error::body_limit) {
      HttpResponse response(http::status::payload_too_large, 11);
      response.set(http::field::content_type, "application/json");
      response.body() = R"({"message":"the request body exceeds 10 MiB"})";
      response.keep_alive(false);
      response.prepare_payload();
      co_await http::async_write(socket, response, asio::redirect_error(asio::use_awaitable, ec));
      break;
    }
    if (ec) break;
    HttpRequest request = parser.release();
    HttpResponse response = handle_request(node, request);
    bool keep_alive = response.keep_alive();
    boost::system::error_code write_error;
    co_await http::async_write(socket, response, asio::redirect_error(asio::use_awaitable, write_error));
    if (write_error || !keep_alive) break;
  }
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace

Server::Server(asio::io_context& context, Node& node)
    : context_(context), node_(node), acceptor_(context), grpc_(context), gossip_(context) {}

Outcome<void> Server::bind() {
  boost::system::error_code ec;
  auto address = asio::ip::make_address(node_.config().listen_address, ec);
  if (ec) return bad_request("invalid listen address " + node_.config().listen_address);
  auto open_tcp = [&](tcp::acceptor& acceptor, std::uint16_t port, const char* what) -> Outcome<void> {
    tcp::endpoint endpoint(address, port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return internal_error(std::string("could not bind the ") + what + " port " + std::to_string(port) + ": " + ec.message());
    return {};
  };
  NORVANE_CHECK(open_tcp(acceptor_, node_.config().rest_port, "REST"));
  if (node_.config().grpc_port != node_.config().rest_port) {
    NORVANE_CHECK(open_tcp(grpc_, node_.config().grpc_port, "gRPC"));
  }
  asio::ip::udp::endpoint gossip(address, node_.config().gossip_port);
  gossip_.open(gossip.protocol(), ec);
  if (!ec) gossip_.bind(gossip, ec);
  if (ec) return internal_error("could not bind the gossip port " + std::to_string(node_.config().gossip_port) + ": " + ec.message());
  return {};
}

void Server::start() { asio::co_spawn(context_, accept_loop(), asio::detached); }

void Server::stop() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  grpc_.close(ignored);
  gossip_.close(ignored);
}

asio::awaitable<void> Server::accept_loop() {
  for (;;) {
    boost::system::error_code ec;
    auto socket = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) co_return;
    if (ec) continue;
    asio::co_spawn(context_, serve_connection(std::move(socket), node_), asio::detached);
  }
}

}  // namespace norvane::search_engine
