#pragma once

#include <cstddef>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

namespace norvane::async {

// For a server that answers a request before all of it was read (a refusal) and then closes the
// connection. Closing a socket with unread bytes resets the connection, and the reset can destroy
// the answer before the client reads it, or fail the client's write. The sending side is shut
// first, then what the client still sends (up to `most` bytes) is read and dropped for a moment.
boost::asio::awaitable<void> drain_before_close(boost::beast::tcp_stream& stream, std::size_t most);

}  // namespace norvane::async
