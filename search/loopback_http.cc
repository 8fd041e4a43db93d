#include "search/loopback_http.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <memory>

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

}  // namespace

asio::awaitable<Result<BufferedResponse, TransportError>> send_loopback(std::uint16_t port,
                                                                       const HttpRequestSpec& request) {
  auto executor = co_await asio::this_coro::executor;
  tcp::socket socket(executor);
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  boost::system::error_code connect_error;
  co_await socket.async_connect(endpoint, asio::redirect_error(asio::use_awaitable, connect_error));
  if (connect_error) {
    auto kind = connect_error == asio::error::timed_out ? TransportError::Kind::timeout : TransportError::Kind::connect;
    co_return Unexpected(transport_error(kind, port, request, "sending request", connect_error));
  }
  // Beast's messages live on the heap: g++ 12 mishandles them as locals of a coroutine frame.
  // The body is sent from the caller's memory, never copied into the message.
  auto message = std::make_unique<http::request<http::span_body<const char>>>(request.method, request.target, 11);
  message->set(http::field::host, "127.0.0.1:" + std::to_string(port));
  message->set(http::field::connection, "close");
  if (!request.content_type.empty()) message->set(http::field::content_type, request.content_type);
  const std::string_view payload = request.payload();
  message->body() = boost::span<const char>(payload.data(), payload.size());
  message->prepare_payload();
  boost::system::error_code write_error;
  co_await http::async_write(socket, *message, asio::redirect_error(asio::use_awaitable, write_error));
  if (write_error) {
    co_return Unexpected(transport_error(TransportError::Kind::other, port, request, "sending request", write_error));
  }
  boost::beast::flat_buffer buffer;
  auto parser = std::make_unique<http::response_parser<http::string_body>>();
  parser->body_limit(kLoopbackBodyLimit);
  boost::system::error_code read_error;
  co_await http::async_read(socket, buffer, *parser, asio::redirect_error(asio::use_awaitable, read_error));
  if (read_error) {
    auto kind = read_error == asio::error::timed_out ? TransportError::Kind::timeout : TransportError::Kind::other;
    co_return Unexpected(transport_error(kind, port, request, "reading response", read_error));
  }
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  auto response = parser->release();
  co_return BufferedResponse{static_cast<std::uint16_t>(response.result_int()), std::move(response.body())};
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
