#include "search-engine/server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <thread>
#include <tuple>

#include "async/http_connection.h"
#include "async/peer_user.h"
#include "search-engine/request_guard.h"
#include "search-engine/rest_api.h"

namespace norvane::search_engine {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kFirstBodyRead = 64 * 1024;
// A request whose body was at least this large leaves memory to give back once requests pause.
constexpr std::size_t kLargeBody = 1024 * 1024;

std::int64_t now_ticks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// A request body read by appending to a string: Beast's string body zero-fills every piece before
// copying it in. Nothing is reserved for the announced length, which costs the sender nothing.
struct AppendedStringBody {
  using value_type = std::string;

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      std::size_t size = 0;
      for (auto buffer : beast::buffers_range_ref(buffers)) {
        body_.append(static_cast<const char*>(buffer.data()), buffer.size());
        size += buffer.size();
      }
      ec = {};
      return size;
    }

    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

// Reads the rest of a request whose head has been read. A body of announced length is read straight into its string, each read taking
// all that the socket holds: the parser reads no more than the buffer's capacity at a time (4 KiB
// here), which made a 4 MiB ingest a thousand reads and hand-overs between threads. The string
// grows with the bytes that arrive, at most doubling, never to the announced length at once: a
// header alone announcing 10 MiB took 10 MiB, and a hundred such connections a gigabyte.
asio::awaitable<beast::error_code> read_body(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                              http::request_parser<AppendedStringBody>& parser) {
  if (parser.is_done()) co_return beast::error_code{};
  const boost::optional<std::uint64_t> length = parser.content_length();
  if (!length || parser.chunked()) {
    auto [body_error, body_size] = co_await http::async_read(stream, buffer, parser, kAwait);
    co_return body_error;
  }
  // The head's parse refused a length over the limit. The bytes read with the head come first,
  // and bytes past the body stay in the buffer for the next request.
  std::string& body = parser.get().body();
  const auto size = static_cast<std::size_t>(*length);
  const std::size_t buffered = std::min(buffer.size(), size);
  body.append(static_cast<const char*>(buffer.data().data()), buffered);
  buffer.consume(buffered);
  while (body.size() < size) {
    const std::size_t have = body.size();
    const std::size_t room = std::min(size - have, std::max<std::size_t>(have, kFirstBodyRead));
    body.resize(have + room);
    auto [body_error, read] = co_await stream.async_read_some(asio::buffer(body.data() + have, room), kAwait);
    body.resize(have + read);
    if (body_error) co_return body_error;
  }
  co_return beast::error_code{};
}

// The answer to a connection over the limit.
const std::string& busy_answer() {
  static const std::string kAnswer = async::busy_answer("application/json", R"({"message":"too many connections"})");
  return kAnswer;
}

// An answer that ends the connection, with the request's body (if any) left unread.
HttpResponse refusal(const HttpError& error) {
  HttpResponse response(static_cast<http::status>(error.status), 11);
  response.set(http::field::content_type, "application/json");
  response.body() = boost::json::serialize(boost::json::object{{"message", error.message}});
  response.keep_alive(false);
  response.prepare_payload();
  return response;
}

}  // namespace

// One client connection, served by a thread of its own running the connection's own context: a
// request is read, answered and written on that thread, where handing it from the sockets' thread
// to another and back cost two wake-ups of sleeping threads per request, often more than the
// search itself. A long request holds up only its own connection.
struct Server::Connection {
  asio::io_context context{1};
  beast::tcp_stream stream{context};
  // When it began waiting for the first bytes of a request (steady clock ticks), 0 while a request
  // is in hand; written only by its thread.
  std::atomic<std::int64_t> idle_since{0};
  std::atomic<bool> evicted{false};  // closed to make room: it ends after the request in hand
  std::atomic<bool> served{false};   // its thread has nothing left to do
  std::thread thread;               // set under the server's mutex; joined once out of its `threads_`
};

Server::Server(asio::io_context& context, Node& node, ServerTimes times, std::size_t max_connections)
    : context_(context),
      node_(node),
      times_(times),
      max_connections_(std::max<std::size_t>(max_connections, 1)),
      strand_(asio::make_strand(context)),
      acceptor_(strand_),
      grpc_(strand_),
      gossip_(strand_),
      retry_timer_(strand_),
      trim_timer_(strand_) {}

Server::~Server() {
  stop();
  checks_.join();
  join_connections(false);
}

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
    // Accepting what is queued without waiting (see accept_loop) needs an accept that never blocks.
    if (!ec) acceptor.non_blocking(true, ec);
    if (ec) return internal_error(std::string("could not bind the ") + what + " port " + std::to_string(port) + ": " + ec.message());
    return {};
  };
  NORVANE_CHECK(open_tcp(acceptor_, node_.config().rest_port, "REST"));
  rest_port_ = acceptor_.local_endpoint().port();
  if (node_.config().grpc_port != node_.config().rest_port) {
    NORVANE_CHECK(open_tcp(grpc_, node_.config().grpc_port, "gRPC"));
  }
  asio::ip::udp::endpoint gossip(address, node_.config().gossip_port);
  gossip_.open(gossip.protocol(), ec);
  if (!ec) gossip_.bind(gossip, ec);
  if (ec) return internal_error("could not bind the gossip port " + std::to_string(node_.config().gossip_port) + ": " + ec.message());
  return {};
}

void Server::start() { asio::co_spawn(strand_, accept_loop(), asio::detached); }

void Server::run() {
  context_.run();
  // The checks in hand end with connections served or closed; then all are joined.
  checks_.join();
  join_connections(false);
}

void Server::join_connections(bool served_only) {
  std::vector<std::shared_ptr<Connection>> joined;
  {
    std::lock_guard lock(mutex_);
    auto [first, last] = std::ranges::partition(threads_, [&](const std::shared_ptr<Connection>& connection) {
      return served_only && !connection->served.load();
    });
    joined.assign(std::make_move_iterator(first), std::make_move_iterator(last));
    threads_.erase(first, last);
  }
  for (const auto& connection : joined) connection->thread.join();
}

void Server::stop() {
  std::set<std::shared_ptr<Connection>> connections;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    connections = connections_;
  }
  asio::dispatch(strand_, [this] {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    grpc_.close(ignored);
    gossip_.close(ignored);
    retry_timer_.cancel();
    trim_timer_.cancel();
  });
  for (const auto& connection : connections) {
    close_if_idle(*connection);
  }
}

void Server::close_if_idle(Connection& connection) {
  // Runs on the connection's thread, which keeps the connection, or never: not keeping it here
  // lets a context that has run out of work go with its connection.
  asio::dispatch(connection.stream.get_executor(), [connection = &connection] {
    if (connection->idle_since.load() != 0) connection->stream.cancel();
  });
}

bool Server::make_room() {
  std::shared_ptr<Connection> oldest;
  std::int64_t oldest_since = 0;
  for (const auto& connection : connections_) {
    const std::int64_t since = connection->idle_since.load();
    if (since != 0 && (!oldest || since < oldest_since)) {
      oldest = connection;
      oldest_since = since;
    }
  }
  if (!oldest) return false;
  // No longer counted: it closes at once, or after the request that has just begun on it.
  oldest->evicted = true;
  connections_.erase(oldest);
  close_if_idle(*oldest);
  return true;
}

void Server::trim_memory_later() {
  asio::post(strand_, [this] {
    if (!acceptor_.is_open()) return;
    trim_timer_.expires_after(times_.trim_delay);
    trim_timer_.async_wait([](const boost::system::error_code& ec) {
      if (!ec) ::malloc_trim(0);
    });
  });
}

asio::awaitable<void> Server::accept_loop() {
  for (;;) {
    auto [ec, socket] = co_await acceptor_.async_accept(kAwait);
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) co_return;
    if (ec) {
      // Out of descriptors, for example: the connection stays queued, so accepting again at once
      // would fail again at once.
      retry_timer_.expires_after(times_.accept_retry);
      co_await retry_timer_.async_wait(kAwait);
      continue;
    }
    check_owner(std::move(socket));
    async::accept_queued(acceptor_, acceptor_.get_executor(), [this](tcp::socket next) {
      check_owner(std::move(next));
      return true;
    });
  }
}

void Server::check_owner(tcp::socket socket) {
  // Handed over as a descriptor: a socket of checks_ left in an accept that never completed would
  // outlive the pool when the context goes after the server.
  boost::system::error_code ec;
  const tcp protocol = socket.local_endpoint(ec).protocol();
  const int fd = ec ? -1 : socket.release(ec);
  if (ec || fd < 0) return;
  auto check = [this, protocol, fd] {
    tcp::socket connection(checks_.get_executor());
    boost::system::error_code assigned;
    connection.assign(protocol, fd, assigned);
    if (assigned) {
      ::close(fd);
      return;
    }
    admit(std::move(connection));
  };
  if (checking_.load() >= kMaxOwnerChecks) {
    check();
    return;
  }
  ++checking_;
  asio::post(checks_, [this, check] {
    check();
    --checking_;
  });
}

void Server::admit(tcp::socket socket) {
  // Every user of this computer can reach the loopback interface; the indexed chats are this
  // user's alone. Another user's connection is closed unread, before it costs a thread.
  if (!async::is_own_user_peer(socket)) return;
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  // At the limit, the connection that has waited longest for a request makes room; a client
  // keeping connections for later opens another when it finds one closed. When every one is in
  // the middle of a request, the new one is refused.
  if (connections_.size() >= max_connections_ && !make_room()) {
    refuse_busy(std::move(socket));
    return;
  }
  std::shared_ptr<Connection> connection;
  boost::system::error_code ec;
  try {
    connection = std::make_shared<Connection>();  // its context takes descriptors of its own
  } catch (const boost::system::system_error&) {
    return;  // out of descriptors: the connection closes unserved, and its client may try again
  }
  const auto protocol = socket.local_endpoint(ec).protocol();
  const int fd = ec ? -1 : socket.release(ec);
  if (ec || fd < 0) return;
  connection->stream.socket().assign(protocol, fd, ec);
  if (ec) {
    ::close(fd);
    return;
  }
  // Listed before its thread starts, so that the thread is never the one to drop the last
  // reference (and destroy itself unjoined).
  connections_.insert(connection);
  threads_.push_back(connection);
  try {
    // The thread keeps the connection, and with it the context it runs, until it returns.
    connection->thread = std::thread([this, connection] {
      asio::co_spawn(connection->context, serve(connection), asio::detached);
      connection->context.run();
      connection->served = true;
      // Joined at once: a finished connection holds descriptors until then, which neither an
      // idle server nor one failing to accept for want of them should keep.
      asio::post(strand_, [this] { join_connections(true); });
    });
  } catch (const std::system_error&) {
    // The connection closes with its context, unserved.
    connections_.erase(connection);
    threads_.pop_back();
  }
}

void Server::refuse_busy(tcp::socket socket) {
  // A client that sent its request before reading gets the answer rather than a reset; a few at a
  // time, the others are answered at once.
  if (busy_answers_.load() >= kMaxBusyAnswers) {
    async::refuse_connection(socket, busy_answer());
    return;
  }
  ++busy_answers_;
  auto refuse = [](Server* server, tcp::socket socket) -> asio::awaitable<void> {
    beast::tcp_stream stream(std::move(socket));
    co_await async::refuse_connection_after_request(stream, busy_answer(), async::kBusyWait, kMaxRequestBody);
    --server->busy_answers_;
  };
  asio::co_spawn(asio::make_strand(checks_), refuse(this, std::move(socket)), asio::detached);
}

asio::awaitable<void> Server::serve(std::shared_ptr<Connection> connection) {
  async::HttpConnectionHooks hooks;
  hooks.closing = [this, connection = connection.get()] {
    std::lock_guard lock(mutex_);
    return stopping_ || connection->evicted;
  };
  hooks.idle = [connection = connection.get()](bool idle) { connection->idle_since = idle ? now_ticks() : 0; };
  hooks.idle_timeout = times_.connection_timeout;
  // Twice the largest body: a sender of a body somewhat over the limit that writes it whole before
  // reading still reads the refusal. Stopping at the limit left the body's last part unread, and
  // unless the socket buffers held it, the sender's write met a reset.
  hooks.drain_limit = 2 * kMaxRequestBody;
  co_await async::serve_http_connection(
      connection->stream, std::move(hooks),
      [this, connection = connection.get()](beast::flat_buffer& buffer) { return answer(*connection, buffer); });
  forget(connection);
}

asio::awaitable<async::RequestServed> Server::answer(Connection& connection, beast::flat_buffer& buffer) {
  beast::tcp_stream& stream = connection.stream;
  // Beast's messages live on the heap: g++ 12 mishandles them as locals of a coroutine frame.
  auto parser = std::make_unique<http::request_parser<AppendedStringBody>>();
  parser->body_limit(kMaxRequestBody);
  parser->header_limit(kMaxRequestHead);
  stream.expires_after(times_.connection_timeout);
  auto [head_error, head_size] = co_await http::async_read_header(stream, buffer, *parser, kAwait);
  std::optional<HttpError> refused;
  if (head_error == http::error::body_limit) {
    refused = HttpError{413, "the request body exceeds 10 MiB"};
  } else if (!head_error) {
    // Refused from its head alone: nothing of its body is read, nothing else is done.
    refused = guard_request(parser->get().base(), rest_port_);
  }
  const beast::error_code read_error = head_error || refused ? head_error : co_await read_body(stream, buffer, *parser);
  std::unique_ptr<HttpResponse> response;
  bool unread = false;  // the request was refused before all of it was read
  bool large = false;   // the request has a large body
  if (read_error == http::error::body_limit || refused) {
    response = std::make_unique<HttpResponse>(refusal(refused.value_or(HttpError{413, "the request body exceeds 10 MiB"})));
    unread = true;
  } else if (read_error) {
    co_return async::RequestServed{};
  } else {
    large = parser->get().body().size() >= kLargeBody;
    auto request = std::make_unique<HttpRequest>(std::move(parser->get().base()), std::move(parser->get().body()));
    response = std::make_unique<HttpResponse>(handle_request(node_, *request));
    std::lock_guard lock(mutex_);
    if (stopping_ || connection.evicted) response->keep_alive(false);
  }
  parser.reset();
  const bool keep_alive = response->keep_alive();
  stream.expires_after(times_.connection_timeout);
  auto [write_error, written] = co_await http::async_write(stream, *response, kAwait);
  response.reset();
  if (large) {
    // Freed memory stays with the allocator for the next request (see main); once large
    // requests pause it goes back to the system.
    if (buffer.capacity() > kFirstBodyRead) buffer.shrink_to_fit();
    trim_memory_later();
  }
  co_return async::RequestServed{.keep_open = !write_error && keep_alive, .unread = unread};
}

Server::ConnectionCounts Server::connection_counts() {
  std::lock_guard lock(mutex_);
  ConnectionCounts counts{connections_.size(), 0};
  for (const auto& connection : connections_) counts.idle += connection->idle_since.load() != 0 ? 1 : 0;
  return counts;
}

void Server::forget(const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(mutex_);
  connections_.erase(connection);
}

}  // namespace norvane::search_engine
