#include "desktop-common/mcp/mcp_server/mcp_http.h"

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>
#include <tuple>

#include "async/peer_user.h"
#include "async/request_origin.h"

namespace norvane::desktop::mcp {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The media type of a Content-Type or Accept entry, parameters dropped, lower case.
std::string media_type(std::string_view entry) { return lower(trim(entry.substr(0, entry.find(';')))); }

bool is_json_content(const Request& request) {
  auto field = request.find(http::field::content_type);
  return field != request.end() && media_type(field->value()) == "application/json";
}

// Absent, or a list admitting application/json (Codex sends "text/event-stream, application/json").
bool accepts_json(const Request& request) {
  auto field = request.find(http::field::accept);
  if (field == request.end()) return true;
  std::string_view list = field->value();
  while (!list.empty()) {
    auto comma = list.find(',');
    std::string type = media_type(list.substr(0, comma));
    if (type == "application/json" || type == "application/*" || type == "*/*") return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

std::string_view target_path(std::string_view target) { return target.substr(0, target.find('?')); }

std::string_view absolute_target_path(std::string_view target) {
  auto authority = async::target_authority(target);
  if (authority.empty()) return target_path(target);
  auto path = target.substr(target.find("://") + 3 + authority.size());
  return path.empty() ? std::string_view("/") : target_path(path);
}

std::unique_ptr<Response> answer(http::status status, unsigned version, std::string_view content_type, std::string body) {
  auto response = std::make_unique<Response>(status, version);
  if (!content_type.empty()) response->set(http::field::content_type, content_type);
  response->body() = std::move(body);
  response->prepare_payload();
  return response;
}

std::unique_ptr<Response> plain(unsigned status, unsigned version, std::string_view body) {
  return answer(static_cast<http::status>(status), version, "text/plain; charset=utf-8", std::string(body));
}

// The answer to a connection over the limit.
const std::string& busy_answer() {
  static const std::string kAnswer =
      async::busy_answer("text/plain; charset=utf-8", "Service Unavailable: too many connections");
  return kAnswer;
}

// The most connections without a slot told so once their request came, at once; the others are
// told without waiting.
constexpr std::size_t kMostBusyAnswers = 16;

// Feeds the parser what `buffer` already holds, up to the end of the header (`whole` false) or of
// the message: a request that arrived in one piece is parsed without another read. Leaves the
// rest, and any error but "need more", to the reads that follow.
boost::system::error_code parse_buffered(http::request_parser<http::string_body>& parser, beast::flat_buffer& buffer,
                                         bool whole) {
  boost::system::error_code ec;
  while (buffer.size() > 0 && (whole ? !parser.is_done() : !parser.is_header_done())) {
    std::size_t used = parser.put(buffer.data(), ec);
    buffer.consume(used);
    if (ec == http::error::need_more) return {};
    if (ec || used == 0) break;
  }
  return ec;
}

}  // namespace

struct McpHttpServer::Connection {
  explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
  beast::tcp_stream stream;
  bool idle = false;  // waiting for a request's first bytes; touched only on the stream's strand
};

McpHttpServer::McpHttpServer(asio::io_context& context, std::shared_ptr<McpService> service, McpHttpLimits limits)
    : context_(context),
      service_(std::move(service)),
      limits_(limits),
      strand_(asio::make_strand(context)),
      acceptor_(strand_),
      retry_timer_(strand_),
      drained_(strand_) {}

McpHttpServer::~McpHttpServer() {
  std::lock_guard alive(liveness_->mutex);
  liveness_->gone = true;
}

Status McpHttpServer::bind(std::uint16_t port) {
  boost::system::error_code ec;
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  // Accepting what is queued without waiting (see serve) needs an accept that never blocks.
  if (!ec) acceptor_.non_blocking(true, ec);
  if (!ec) port_ = acceptor_.local_endpoint(ec).port();
  if (ec) {
    boost::system::error_code ignored;  // closing must not overwrite the reason
    acceptor_.close(ignored);
    // The usual reason is another Norvane serving agents on the same port; a listener of another
    // user is told as such, as this user cannot quit it.
    if (ec == asio::error::address_in_use && async::held_by_another_user(port)) {
      return Unexpected(Error(async::taken_by_another_user(port) +
                              "; in a development run (--ephemeral), choose another port with --mcp-port"));
    }
    if (ec == asio::error::address_in_use) {
      return Unexpected(Error(fmt::format(
          "port {} on 127.0.0.1 is already in use, probably by another Norvane; quit it, or, in a development run "
          "(--ephemeral), choose another port with --mcp-port",
          port)));
    }
    return Unexpected(Error(fmt::format("could not listen on 127.0.0.1:{}: {}", port, ec.message())));
  }
  return {};
}

void McpHttpServer::stop() {
  std::set<std::shared_ptr<Connection>> connections;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    connections = connections_;
  }
  asio::dispatch(strand_, [this, liveness = liveness_] {
    std::lock_guard alive(liveness->mutex);
    if (liveness->gone) return;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    retry_timer_.cancel();
    std::lock_guard lock(mutex_);
    if (drained()) drained_.cancel();
  });
  for (const auto& connection : connections) {
    asio::dispatch(connection->stream.get_executor(), [connection] {
      if (connection->idle) connection->stream.cancel();
    });
  }
}

asio::awaitable<Status> McpHttpServer::serve() {
  co_await asio::dispatch(strand_, asio::use_awaitable);
  Status result;
  for (;;) {
    auto [ec, socket] = co_await acceptor_.async_accept(asio::make_strand(context_), kAwait);
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) break;
    if (ec) {
      if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
          ec == asio::error::connection_aborted) {
        // The connection stays queued, so accepting again at once would fail again at once.
        retry_timer_.expires_after(async::kAcceptRetry);
        co_await retry_timer_.async_wait(kAwait);
        continue;
      }
      result = Unexpected(Error(ec.message()));
      boost::system::error_code ignored;
      acceptor_.close(ignored);
      std::lock_guard lock(mutex_);
      stopping_ = true;
      break;
    }
    if (!admit_accepted(std::move(socket))) break;
    // The connections queued behind it, each on a strand of its own.
    auto admit = [this](tcp::socket next) { return admit_accepted(std::move(next)); };
    if (!async::accept_queued(acceptor_, asio::make_strand(context_), admit)) break;
  }
  {
    std::lock_guard lock(mutex_);
    if (drained()) co_return result;
  }
  drained_.expires_at(asio::steady_timer::time_point::max());
  co_await drained_.async_wait(kAwait);
  co_return result;
}

bool McpHttpServer::admit_accepted(tcp::socket socket) {
  // The peer is checked before anything else is spent on the connection: one exact lookup by the
  // kernel, whatever else the machine holds.
  auto connection = std::make_shared<Connection>(std::move(socket));
  if (peer_check_ && !peer_check_(connection->stream.socket())) return true;  // closed unread
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    ++admitting_;
  }
  asio::co_spawn(connection->stream.get_executor(), admit(connection), asio::detached);
  return true;
}

asio::awaitable<void> McpHttpServer::admit(std::shared_ptr<Connection> connection) {
  bool busy = false;
  bool wait_for_request = false;
  {
    std::lock_guard lock(mutex_);
    // Beyond the limit a connection is told so and closed: the agents hold one or two each.
    busy = stopping_ || connections_.size() >= limits_.max_connections;
    if (!busy) {
      connections_.insert(connection);
      admitted();
    } else if (!stopping_ && busy_answers_ < kMostBusyAnswers) {
      ++busy_answers_;
      wait_for_request = true;
    }
  }
  if (!busy) {
    co_await serve_connection(connection);
    co_return;
  }
  if (wait_for_request) {
    // A client that sent its request before reading reads the answer rather than a reset.
    co_await async::refuse_connection_after_request(connection->stream, busy_answer(), async::kBusyWait, limits_.max_body);
  } else {
    async::refuse_connection(connection->stream.socket(), busy_answer());
  }
  std::lock_guard lock(mutex_);
  if (wait_for_request) --busy_answers_;
  admitted();
}

void McpHttpServer::admitted() {
  --admitting_;
  if (stopping_ && drained()) asio::dispatch(strand_, [this] { drained_.cancel(); });
}

asio::awaitable<void> McpHttpServer::serve_connection(std::shared_ptr<Connection> connection) {
  async::HttpConnectionHooks hooks;
  hooks.closing = [this] {
    std::lock_guard lock(mutex_);
    return stopping_;
  };
  hooks.idle = [connection = connection.get()](bool idle) { connection->idle = idle; };
  hooks.idle_timeout = limits_.idle_timeout;
  hooks.drain_limit = limits_.max_body;
  co_await async::serve_http_connection(
      connection->stream, std::move(hooks),
      [this, &stream = connection->stream](beast::flat_buffer& buffer) { return answer_request(stream, buffer); });
  forget(connection);
}

asio::awaitable<async::RequestServed> McpHttpServer::answer_request(beast::tcp_stream& stream,
                                                                    beast::flat_buffer& buffer) {
  // Beast's messages live on the heap: g++ 12 mishandles them as locals of a coroutine frame.
  auto parser = std::make_unique<http::request_parser<http::string_body>>();
  parser->header_limit(limits_.max_header);
  parser->body_limit(limits_.max_body);
  // One read time-out covers the whole request, from the first read that has to wait.
  bool timed = false;
  auto start_timer = [&] {
    if (!timed) stream.expires_after(limits_.read_timeout);
    timed = true;
  };
  boost::system::error_code header_error = parse_buffered(*parser, buffer, false);
  if (!header_error && !parser->is_header_done()) {
    start_timer();
    std::tie(header_error, std::ignore) = co_await http::async_read_header(stream, buffer, *parser, kAwait);
  }
  if (header_error) {
    // A declared body over the limit is refused as soon as the header is read.
    if (header_error == http::error::header_limit || header_error == http::error::body_limit) {
      auto response = header_error == http::error::header_limit ? plain(431, 11, "Request Header Fields Too Large")
                                                                : plain(413, 11, "Payload Too Large");
      response->keep_alive(false);
      co_await http::async_write(stream, *response, kAwait);
      co_return async::RequestServed{.keep_open = false, .unread = true};
    }
    co_return async::RequestServed{};
  }
  const Request& head = parser->get();
  unsigned version = head.version();
  std::unique_ptr<Response> response;
  bool read_body = false;
  if (auto refusal = async::check_request_origin(async::request_origin(head), port_)) {
    response = plain(refusal->status, version, refusal->body);
  } else if (absolute_target_path(head.target()) != "/mcp") {
    response = plain(404, version, "Not Found");
  } else if (head.method() != http::verb::post) {
    response = plain(405, version, "Method Not Allowed");
    response->set(http::field::allow, "POST");
  } else if (!is_json_content(head)) {
    response = plain(415, version, "Unsupported Media Type: Content-Type must be application/json");
  } else if (!accepts_json(head)) {
    response = plain(406, version, "Not Acceptable: Client must accept application/json");
  } else {
    read_body = true;
  }
  bool body_complete = parser->is_done();
  if (read_body) {
    boost::system::error_code body_error = parse_buffered(*parser, buffer, true);
    if (!body_error && !parser->is_done()) {
      start_timer();
      std::tie(body_error, std::ignore) = co_await http::async_read(stream, buffer, *parser, kAwait);
    }
    if (body_error == http::error::body_limit) {
      response = plain(413, version, "Payload Too Large");
      response->keep_alive(false);
    } else if (body_error) {
      co_return async::RequestServed{};
    } else {
      body_complete = true;
      const Request& request = parser->get();
      std::optional<std::string_view> protocol_version;
      if (auto field = request.find("MCP-Protocol-Version"); field != request.end()) protocol_version = field->value();
      RpcAnswer rpc = co_await answer_message(*service_, request.body(), protocol_version);
      if (rpc.status == 202) {
        response = answer(http::status::accepted, version, {}, {});
      } else {
        response = answer(static_cast<http::status>(rpc.status), version, "application/json", std::move(rpc.body));
      }
    }
  }
  // An unread body would be taken for the next request.
  if (!body_complete) response->keep_alive(false);
  else response->keep_alive(parser->get().keep_alive() && response->keep_alive());
  {
    std::lock_guard lock(mutex_);
    if (stopping_) response->keep_alive(false);
  }
  const bool keep_alive = response->keep_alive();
  stream.expires_after(limits_.read_timeout);
  auto [write_error, written] = co_await http::async_write(stream, *response, kAwait);
  co_return async::RequestServed{.keep_open = !write_error && keep_alive, .unread = !body_complete};
}

void McpHttpServer::forget(const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(mutex_);
  connections_.erase(connection);
  if (stopping_ && drained()) asio::dispatch(strand_, [this] { drained_.cancel(); });
}

}  // namespace norvane::desktop::mcp
