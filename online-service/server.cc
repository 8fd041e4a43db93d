#include "online-service/server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sstream>

namespace norvane::online_service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

// Uploads are whole chat files; anything larger is refused rather than buffered.
constexpr std::uint64_t kMaxRequestBody = std::uint64_t{4} << 30;

}  // namespace

Server::Server(asio::io_context& context, Service& service)
    : context_(context), service_(service), api_(context), identity_(context), control_(context) {}

Result<BoundPorts> Server::bind(const BoundPorts& wanted) {
  auto open = [](tcp::acceptor& acceptor, std::uint16_t port) -> Result<std::uint16_t> {
    boost::system::error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return Unexpected(Error("could not bind 127.0.0.1:" + std::to_string(port) + ": " + ec.message()));
    return acceptor.local_endpoint().port();
  };
  BoundPorts bound;
  bound.api_port = NORVANE_TRY(open(api_, wanted.api_port));
  bound.identity_port = NORVANE_TRY(open(identity_, wanted.identity_port));
  bound.control_port = NORVANE_TRY(open(control_, wanted.control_port));
  service_.set_ports(bound);
  return bound;
}

void Server::start() {
  asio::co_spawn(context_, accept_loop(api_, Listener::api), asio::detached);
  asio::co_spawn(context_, accept_loop(identity_, Listener::identity), asio::detached);
  asio::co_spawn(context_, accept_loop(control_, Listener::control), asio::detached);
}

void Server::stop() {
  boost::system::error_code ignored;
  api_.close(ignored);
  identity_.close(ignored);
  control_.close(ignored);
}

asio::awaitable<void> Server::accept_loop(tcp::acceptor& acceptor, Listener listener) {
  for (;;) {
    boost::system::error_code ec;
    auto socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    if (ec) continue;
    asio::co_spawn(context_, serve(std::move(socket), listener), asio::detached);
  }
}

asio::awaitable<void> Server::serve(tcp::socket socket, Listener listener) {
  auto buffer = std::make_unique<beast::flat_buffer>();
  for (;;) {
    auto parser = std::make_unique<http::request_parser<http::string_body>>();
    parser->body_limit(kMaxRequestBody);
    boost::system::error_code ec;
    co_await http::async_read_header(socket, *buffer, *parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    auto rate = listener == Listener::api ? service_.read_rate() : std::nullopt;
    if (!rate) {
      co_await http::async_read(socket, *buffer, *parser, asio::redirect_error(asio::use_awaitable, ec));
    } else {
      // A slow link: the body is taken no faster than the rate allows.
      const auto started = std::chrono::steady_clock::now();
      std::uint64_t taken = 0;
      while (!ec && !parser->is_done()) {
        taken += co_await http::async_read_some(socket, *buffer, *parser, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
        asio::steady_timer pace(socket.get_executor(), started + std::chrono::microseconds(taken * 1'000'000 / *rate));
        co_await pace.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      }
    }
    if (ec) break;
    auto message = parser->release();
    Request request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message) request.headers.emplace_back(field.name_string(), field.value());
    request.body = std::move(message.body());
    bool keep_alive = message.keep_alive();
    Reply reply = service_.handle(listener, request);

    if (reply.delay.count() > 0) {
      asio::steady_timer timer(socket.get_executor(), reply.delay);
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    auto response = std::make_unique<http::response<http::string_body>>(static_cast<http::status>(reply.status), 11);
    for (const auto& [name, value] : reply.headers) response->set(name, value);
    std::size_t body_size = reply.body.size();
    response->body() = std::move(reply.body);
    response->keep_alive(keep_alive && !reply.drop_after);
    response->prepare_payload();
    std::ostringstream out;
    out << *response;
    std::string bytes = std::move(out).str();
    if (reply.drop_after) {
      // The header promises the whole body; the connection ends part-way through it.
      std::size_t header = bytes.size() - body_size;
      bytes.resize(header + std::min<std::uint64_t>(*reply.drop_after, body_size));
    }
    co_await asio::async_write(socket, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
    if (ec || !response->keep_alive()) break;
  }
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

}  // namespace norvane::online_service
