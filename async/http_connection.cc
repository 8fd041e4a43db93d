#include "async/http_connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <string>

#include "async/drain_before_close.h"

namespace norvane::async {

namespace asio = boost::asio;
namespace beast = boost::beast;

namespace {

// Waits for the first bytes of the next request; false when the connection is to end instead.
// Bytes that came in before a stop took effect are a request in hand.
asio::awaitable<bool> await_request(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                    const HttpConnectionHooks& hooks) {
  boost::system::error_code ignored;
  if (hooks.closing()) co_return stream.socket().available(ignored) > 0;
  hooks.idle(true);
  stream.expires_after(hooks.idle_timeout);
  auto [ec, read] = co_await stream.async_read_some(buffer.prepare(4096), asio::as_tuple(asio::use_awaitable));
  hooks.idle(false);
  if (ec == asio::error::operation_aborted) co_return stream.socket().available(ignored) > 0;
  if (ec) co_return false;
  buffer.commit(read);
  co_return true;
}

}  // namespace

std::string busy_answer(std::string_view content_type, std::string_view body) {
  return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: " + std::string(content_type) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

void refuse_connection(asio::ip::tcp::socket& socket, std::string_view answer) {
  boost::system::error_code ignored;
  socket.non_blocking(true, ignored);
  socket.write_some(asio::buffer(answer), ignored);
  socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

asio::awaitable<void> refuse_connection_after_request(beast::tcp_stream& stream, std::string_view answer,
                                                      std::chrono::steady_clock::duration wait,
                                                      std::size_t drain_limit) {
  // Only the end of the head is looked for; a longer head is not waited for further.
  constexpr std::size_t kMostHead = 64 * 1024;
  std::string head;
  // The wait cancels the read rather than closing the connection, as the stream's own time-out
  // would: the answer is still to be written.
  asio::steady_timer waited(co_await asio::this_coro::executor, wait);
  waited.async_wait([&stream](const boost::system::error_code& ec) {
    boost::system::error_code ignored;
    if (!ec) stream.socket().cancel(ignored);
  });
  while (head.size() < kMostHead && head.find("\r\n\r\n") == std::string::npos) {
    char chunk[4096];
    auto [ec, read] =
        co_await stream.socket().async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    head.append(chunk, read);
  }
  waited.cancel();
  stream.expires_after(wait);
  auto [write_error, written] =
      co_await asio::async_write(stream, asio::buffer(answer), asio::as_tuple(asio::use_awaitable));
  if (!write_error) co_await drain_before_close(stream, drain_limit);
  boost::system::error_code ignored;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  stream.close();
}

asio::awaitable<void> serve_http_connection(beast::tcp_stream& stream, HttpConnectionHooks hooks,
                                            RequestHandler handle) {
  beast::flat_buffer buffer;
  RequestServed served;
  for (;;) {
    if (buffer.size() == 0 && !co_await await_request(stream, buffer, hooks)) break;
    served = co_await handle(buffer);
    if (!served.keep_open) break;
  }
  if (served.unread) co_await drain_before_close(stream, hooks.drain_limit);
  boost::system::error_code ignored;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  stream.close();
}

}  // namespace norvane::async
