/*
 * Half-closes the connection, then reads and discards incoming bytes for at most one second in
 * total, until the client closes, an error occurs, or the byte limit is passed.
 */
#include "async/drain_before_close.h"

#include <array>
#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace norvane::async {

boost::asio::awaitable<void> drain_before_close(boost::beast::tcp_stream& stream, std::size_t most) {
  boost::system::error_code ignored;
  stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  // One deadline covers every read in the loop; when it passes, the pending read fails and the
  // loop ends.
  stream.expires_after(std::chrono::seconds(1));
  std::array<char, 4096> sink;
  // With most = 0 one read still happens; the last read may carry drained up to 4096 bytes past
  // most.
  for (std::size_t drained = 0; drained <= most;) {
    auto [ec, read] =
        co_await stream.async_read_some(boost::asio::buffer(sink), boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) break;
    drained += read;
  }
}

}  // namespace norvane::async
