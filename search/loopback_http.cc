#include "search/loopback_http.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <memory>

#include "async/peer_user.h"
#include "search/loopback_connections.h"

namespace norvane::search {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {

TransportError transport_error(TransportError::Kind kind, std::uint16_t port, const HttpRequestSpec& request,
                               const std::string& what, const boost::system::error_code& ec) {
  std::string url = "http://127.0.0.1:" + std::to_string(port) + request.target;
  return TransportError{kind, Error("error " + what + " for url (" + url + "): " + ec.message())};
}

// The most the first read of an answer takes: a lookup's whole answer.
constexpr std::size_t kFirstRead = 16 << 10;

// What one request on one connection came to.
struct Exchange {
  Result<BufferedResponse, TransportError> outcome;
  // Failed before any byte of the answer arrived (and was not cancelled).
  bool unanswered = false;
  // Answered whole, with nothing left unread, and the server keeps the connection open.
  bool reusable = false;
};

// Connects `socket` to the port; the failure, if any.
asio::awaitable<std::optional<TransportError>> connect(tcp::socket& socket, std::uint16_t port,
                                                       const HttpRequestSpec& request) {
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  boost::system::error_code connect_error;
  co_await socket.async_connect(endpoint, asio::redirect_error(asio::use_awaitable, connect_error));
  if (!connect_error) {
    // Checked once connected: the listener found is then the one that queued the connection, or,
    // if that one has closed since, one that took its place (and the connection is dropped unused).
    if (async::is_own_user_server(endpoint)) co_return std::nullopt;
    boost::system::error_code ignored;
    socket.close(ignored);
    co_return TransportError{TransportError::Kind::not_ours,
                             Error("local Quickwit REST port is occupied", Error(async::taken_by_another_user(port)))};
  }
  auto kind = connect_error == asio::error::timed_out ? TransportError::Kind::timeout : TransportError::Kind::connect;
  co_return transport_error(kind, port, request, "sending request", connect_error);
}

// Sends the request and reads its whole answer. Without `keep_alive` the request asks the server
// to close the connection after answering.
asio::awaitable<Exchange> exchange(tcp::socket& socket, std::uint16_t port, const HttpRequestSpec& request,
                                   bool keep_alive) {
  // Beast's messages live on the heap: g++ 12 mishandles them as locals of a coroutine frame.
  // The body is sent from the caller's memory, never copied into the message.
  auto message = std::make_unique<http::request<http::span_body<const char>>>(request.method, request.target, 11);
  message->set(http::field::host, "127.0.0.1:" + std::to_string(port));
  if (!keep_alive) message->set(http::field::connection, "close");
  if (!request.content_type.empty()) message->set(http::field::content_type, request.content_type);
  const std::string_view payload = request.payload();
  message->body() = boost::span<const char>(payload.data(), payload.size());
  message->prepare_payload();
  boost::system::error_code write_error;
  co_await http::async_write(socket, *message, asio::redirect_error(asio::use_awaitable, write_error));
  if (write_error) {
    co_return Exchange{Unexpected(transport_error(TransportError::Kind::other, port, request, "sending request",
                                                  write_error)),
                       write_error != asio::error::operation_aborted};
  }
  auto read_failure = [&](const boost::system::error_code& read_error) {
    auto kind = read_error == asio::error::timed_out ? TransportError::Kind::timeout : TransportError::Kind::other;
    return Unexpected(transport_error(kind, port, request, "reading response", read_error));
  };
  boost::beast::flat_buffer buffer;
  // The first bytes are read on their own: until they arrive, a failure means the server never
  // answered this request.
  boost::system::error_code read_error;
  const std::size_t first =
      co_await socket.async_read_some(buffer.prepare(kFirstRead), asio::redirect_error(asio::use_awaitable, read_error));
  if (read_error) {
    const bool unanswered = read_error != asio::error::operation_aborted;
    // The parser's name for a connection closed before an answer.
    if (read_error == asio::error::eof) read_error = http::error::end_of_stream;
    co_return Exchange{read_failure(read_error), unanswered};
  }
  buffer.commit(first);
  auto parser = std::make_unique<http::response_parser<http::string_body>>();
  parser->body_limit(kLoopbackBodyLimit);
  co_await http::async_read(socket, buffer, *parser, asio::redirect_error(asio::use_awaitable, read_error));
  if (read_error) co_return Exchange{read_failure(read_error)};
  const bool reusable = keep_alive && parser->get().keep_alive() && buffer.size() == 0;
  auto response = parser->release();
  co_return Exchange{BufferedResponse{static_cast<std::uint16_t>(response.result_int()), std::move(response.body())},
                     false, reusable};
}

// The outcome of `done`, keeping its connection for the next request when it may be.
Result<BufferedResponse, TransportError> keep_if_reusable(LoopbackConnections& connections, tcp::socket& socket,
                                                          Exchange& done) {
  if (done.reusable) {
    boost::system::error_code ec;
    const int fd = socket.release(ec);
    if (!ec) connections.give_back(async::UniqueFd(fd));
  }
  return std::move(done.outcome);
}

}  // namespace

asio::awaitable<Result<BufferedResponse, TransportError>> send_loopback(std::uint16_t port,
                                                                       const HttpRequestSpec& request) {
  tcp::socket socket(co_await asio::this_coro::executor);
  if (auto failure = co_await connect(socket, port, request)) co_return Unexpected(std::move(*failure));
  Exchange done = co_await exchange(socket, port, request, false);
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  co_return std::move(done.outcome);
}

asio::awaitable<Result<BufferedResponse, TransportError>> send_loopback(LoopbackConnections& connections,
                                                                       const HttpRequestSpec& request) {
  auto executor = co_await asio::this_coro::executor;
  const std::uint16_t port = connections.port();
  if (async::UniqueFd kept = connections.take()) {
    tcp::socket socket(executor);
    boost::system::error_code ec;
    socket.assign(tcp::v4(), kept.get(), ec);
    if (!ec) {
      kept.release();
      Exchange reused = co_await exchange(socket, port, request, true);
      if (!reused.unanswered) co_return keep_if_reusable(connections, socket, reused);
    }
  }
  tcp::socket socket(executor);
  if (auto failure = co_await connect(socket, port, request)) co_return Unexpected(std::move(*failure));
  Exchange fresh = co_await exchange(socket, port, request, true);
  co_return keep_if_reusable(connections, socket, fresh);
}

std::string status_text(std::uint16_t status) {
  // The standard reason phrases (IANA registry).
  static const std::pair<std::uint16_t, const char*> kReasons[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {200, "OK"}, {201, "Created"},
      {202, "Accepted"}, {203, "Non Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
      {206, "Partial Content"}, {207, "Multi-Status"}, {208, "Already Reported"}, {226, "IM Used"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
      {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
      {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
      {424, "Failed Dependency"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
      {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return std::to_string(status) + " " + reason;
  }
  return std::to_string(status) + " <unknown status code>";
}

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace norvane::search
