#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

namespace norvane::async {

// How one request on a connection ended, as the server's handler tells it.
struct RequestServed {
  bool keep_open = false;  // the answer went out and the connection waits for the next request
  bool unread = false;     // the request was refused before all of it was read
};

// What a server tells the loop of one of its HTTP connections.
struct HttpConnectionHooks {
  // Whether the connection is to end (the server stops, or it made room for another): it then
  // waits for no request, and serves only one whose first bytes have already come.
  std::function<bool()> closing;
  // Told true when the connection begins to wait for the first bytes of a request, false when the
  // wait ends. While it waits, the server may end the wait with `stream.cancel()` on the stream's
  // executor (a stop): the connection then closes unless bytes of a request have come.
  std::function<void(bool)> idle;
  // How long a connection may wait for the first bytes of a request.
  std::chrono::steady_clock::duration idle_timeout = std::chrono::seconds(30);
  // The most bytes of a refused request read and dropped before closing (see drain_before_close).
  std::size_t drain_limit = 0;
};

// Reads a request (its first bytes may already be in the buffer, and bytes past it stay there for
// the next one), answers it and writes the answer.
using RequestHandler = std::function<boost::asio::awaitable<RequestServed>(boost::beast::flat_buffer&)>;

// The answer to a connection over a server's limit: 503 Service Unavailable with `body` of
// `content_type`, closing the connection.
std::string busy_answer(std::string_view content_type, std::string_view body);

// How long a connection over a server's limit is given to send its request before it is told so
// (see refuse_connection_after_request).
inline constexpr std::chrono::seconds kBusyWait{1};

// How long a server waits before accepting again after a failed accept (out of descriptors, for
// example): the connection stays queued, so accepting again at once would fail again at once.
inline constexpr std::chrono::milliseconds kAcceptRetry{100};

// The most connections taken from a listener's queue at once after one that was waited for.
inline constexpr int kAcceptBatch = 256;

// Takes the connections queued on `acceptor` (which must not block) without waiting, up to
// kAcceptBatch, each on `executor`, and hands each to `admit` until it returns false; false then.
// Going back to the scheduler for each took longer than the rest of the work on a connection, and
// another user's flood then kept thousands waiting to be accepted, the owner's among them.
template <class Executor, class Admit>
bool accept_queued(boost::asio::ip::tcp::acceptor& acceptor, const Executor& executor, Admit&& admit) {
  for (int more = 0; more < kAcceptBatch; ++more) {
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket next = acceptor.accept(executor, ec);
    if (ec) return true;  // nothing more queued, or a failure the next accept meets again
    if (!admit(std::move(next))) return false;
  }
  return true;
}

// Writes `answer`, a whole short HTTP response, to a connection just accepted without waiting (a
// new socket's buffer takes it whole), then closes the connection unread: the answer to one over a
// server's limit.
void refuse_connection(boost::asio::ip::tcp::socket& socket, std::string_view answer);

// The same for a client that may already have sent its request, which reads no answer before it has
// written the request whole: the request's head is awaited (at most `wait`), the answer written, and
// what follows read and dropped (see drain_before_close) before closing, so that the client reads
// the answer instead of a reset. Run it on a strand.
boost::asio::awaitable<void> refuse_connection_after_request(boost::beast::tcp_stream& stream, std::string_view answer,
                                                             std::chrono::steady_clock::duration wait,
                                                             std::size_t drain_limit);

// Serves the requests of one HTTP/1.1 connection in turn until the connection ends (the client
// closes it, a wait times out, a request ends it or the server stops), then closes it.
boost::asio::awaitable<void> serve_http_connection(boost::beast::tcp_stream& stream, HttpConnectionHooks hooks,
                                                   RequestHandler handle);

}  // namespace norvane::async
