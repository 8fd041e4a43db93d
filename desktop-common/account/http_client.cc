/*
 * Implements an HTTP/1.1 client that makes one connection per request, with optional TLS, on top
 * of Boost.Beast. `send` parses the URL into a Target and resolves and connects under the connect
 * time-out. It then either stays on plain TCP or wraps the stream in TLS, checking the peer and
 * host name, and hands over to `exchange`, which writes the request and reads the whole answer.
 * Deadlines sit on the lowest TCP layer: either one for the whole request, or a fresh one before
 * each step when a stall time-out is asked for.
 */
#include "desktop-common/account/http_client.h"

#include <openssl/ssl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "async/time.h"
#include "common-api/whatwg_url.h"

namespace norvane::desktop {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using asio::ip::tcp;

struct HttpClient::Shared {
  Options options;
  // Mutable because `send` is const yet handshakes use the context; every copy of the client
  // shares this one context through shared_ptr.
  mutable ssl::context tls{ssl::context::tls_client};
};

Result<HttpClient> HttpClient::create(Options options) {
  auto shared = std::make_shared<Shared>();
  shared->options = options;
  boost::system::error_code ec;
  // Loading the system trust store and turning on peer verification are separate steps, and each
  // can fail; the minimum protocol is then raised to TLS 1.2.
  shared->tls.set_default_verify_paths(ec);
  if (ec) return Unexpected(Error("could not load the system's trusted certificates: " + ec.message()));
  shared->tls.set_verify_mode(ssl::verify_peer, ec);
  if (ec) return Unexpected(Error("could not enable certificate verification: " + ec.message()));
  SSL_CTX_set_min_proto_version(shared->tls.native_handle(), TLS1_2_VERSION);
  return HttpClient(std::move(shared));
}

namespace {

using Timeout = std::optional<std::chrono::steady_clock::duration>;

// Where a request goes, as far as errors may name it: the origin, never the path or query.
struct Target {
  bool tls = false;
  std::string host;  // as serialized in the URL ("[::1]" for IPv6)
  std::uint16_t port = 0;
  std::string origin;
  std::string path_and_query;

  std::string connect_host() const {
    // Drops an IPv6 literal's brackets, so "[::1]" becomes "::1" for the resolver and the address
    // parser; "[]" is left as it is.
    if (host.size() > 2 && host.front() == '[') return host.substr(1, host.size() - 2);
    return host;
  }
  // Decides whether SNI is sent: a host that parses as an address gets none.
  bool host_is_ip() const {
    boost::system::error_code ec;
    asio::ip::make_address(connect_host(), ec);
    return !ec;
  }
};

HttpError failure(RequestFailure kind, const Target& target, std::string_view what, const std::string& cause) {
  return HttpError{kind, Error("error " + std::string(what) + " for url (" + target.origin + "): " + cause)};
}

RequestFailure kind_of(const boost::system::error_code& ec, RequestFailure otherwise) {
  // Both Beast's stream deadline and the socket's own time-out count as a time-out; any other
  // error keeps the caller's kind.
  if (ec == beast::error::timeout || ec == asio::error::timed_out) return RequestFailure::timeout;
  return otherwise;
}

Result<Target, HttpError> target_of(const std::string& url_text) {
  auto url = common_api::parse_url(url_text);
  // Other schemes, missing or empty hosts, and URLs carrying a user name or password are all
  // refused.
  if (!url || (url->scheme != "http" && url->scheme != "https") || !url->host || url->host->empty() ||
      !url->username.empty() || !url->password.empty()) {
    return Unexpected(HttpError{RequestFailure::other, Error("error building request: invalid request URL")});
  }
  Target t;
  t.tls = url->scheme == "https";
  t.host = *url->host;
  t.port = url->port.value_or(t.tls ? 443 : 80);
  t.origin = url->scheme + "://" + t.host + (url->port ? ":" + std::to_string(*url->port) : "");
  t.path_and_query = url->path();
  if (t.path_and_query.empty()) t.path_and_query = "/";
  if (url->query) t.path_and_query += "?" + *url->query;
  return t;
}

// Sets the time bound of the next operation: in stall mode a fresh one per operation, otherwise
// the deadline of the whole request, set once.
void arm(beast::tcp_stream& stream, const Timeout& stall) {
  // Without a stall time-out this does nothing, so the deadline set in `send` runs on across all
  // operations.
  if (stall) stream.expires_after(*stall);
}

template <typename Stream>
asio::awaitable<Result<HttpResponse, HttpError>> exchange(Stream& stream, beast::tcp_stream& lowest,
                                                           const Target& target, const HttpRequest& request,
                                                           const ResponseLimits& limits) {
  // Beast's messages live on the heap: g++ 12 mishandles them as locals of a coroutine frame.
  // The body is sent from the caller's buffer, not a copy: an upload can be a large chat file.
  using RequestBody = http::span_body<const char>;
  auto message = std::make_unique<http::request<RequestBody>>(request.method, target.path_and_query, 11);
  std::string host = target.host;
  // The Host header names the port only when it is not the scheme's default.
  if (target.port != (target.tls ? 443 : 80)) host += ":" + std::to_string(target.port);
  message->set(http::field::host, host);
  message->set(http::field::user_agent, "norvane");
  message->set(http::field::connection, "close");
  // Caller headers are set after the defaults, so one with the same name replaces a default. A
  // non-empty content_type in turn replaces any Content-Type among them.
  for (const auto& [name, value] : request.headers) message->set(name, value);
  if (!request.content_type.empty()) message->set(http::field::content_type, request.content_type);
  // The span points into request.body, which is why the request must outlive `send`.
  message->body() = RequestBody::value_type(request.body.data(), request.body.size());
  message->prepare_payload();

  auto serializer = std::make_unique<http::request_serializer<RequestBody>>(*message);
  boost::system::error_code ec;
  // Writing piece by piece lets the stall timer be re-armed before each write. A write fails only
  // when it makes no progress for a whole time-out.
  while (!serializer->is_done()) {
    arm(lowest, limits.stall_timeout);
    co_await http::async_write_some(stream, *serializer, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return Unexpected(failure(kind_of(ec, RequestFailure::other), target, "sending request", ec.message()));
  }

  auto buffer = std::make_unique<beast::flat_buffer>();
  auto parser = std::make_unique<http::response_parser<http::string_body>>();
  // Replaces the parser's default limit. Going over it is reported with the limit in bytes, apart
  // from other read errors.
  parser->body_limit(limits.body_limit);
  while (!parser->is_done()) {
    arm(lowest, limits.stall_timeout);
    co_await http::async_read_some(stream, *buffer, *parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == http::error::body_limit) {
      co_return Unexpected(failure(RequestFailure::other, target, "reading response",
                                   "the response body exceeds " + std::to_string(limits.body_limit) + " bytes"));
    }
    if (ec) co_return Unexpected(failure(kind_of(ec, RequestFailure::other), target, "reading response", ec.message()));
  }
  auto response = parser->release();
  HttpResponse out;
  out.status = static_cast<std::uint16_t>(response.result_int());
  out.body = std::move(response.body());
  out.headers = std::move(response.base());
  co_return out;
}

}  // namespace

asio::awaitable<Result<HttpResponse, HttpError>> HttpClient::send(const HttpRequest& request,
                                                                   ResponseLimits limits) const {
  auto target = target_of(request.url);
  if (!target) co_return Unexpected(std::move(target).error());
  const Options& options = shared_->options;
  auto executor = co_await asio::this_coro::executor;

  tcp::resolver resolver(executor);
  boost::system::error_code ec;
  auto resolving = co_await async::timeout(
      options.connect_timeout,
      resolver.async_resolve(target->connect_host(), std::to_string(target->port),
                             asio::redirect_error(asio::use_awaitable, ec)));
  // An empty result from the time-out wrapper means resolving took longer than the connect
  // time-out.
  if (!resolving) co_return Unexpected(failure(RequestFailure::timeout, *target, "sending request", "operation timed out"));
  if (ec) co_return Unexpected(failure(RequestFailure::connect, *target, "sending request", ec.message()));

  auto tcp_stream = std::make_unique<beast::tcp_stream>(executor);
  tcp_stream->expires_after(options.connect_timeout);
  co_await tcp_stream->async_connect(*resolving, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return Unexpected(failure(kind_of(ec, RequestFailure::connect), *target, "sending request", ec.message()));
  // The rest of the request is bounded as a whole unless a stall time-out is asked for.
  if (limits.stall_timeout) tcp_stream->expires_after(*limits.stall_timeout);
  else tcp_stream->expires_after(options.request_timeout);

  if (!target->tls) co_return co_await exchange(*tcp_stream, *tcp_stream, *target, request, limits);

  auto tls = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(std::move(*tcp_stream), shared_->tls);
  // SNI names a domain, never an address.
  if (!target->host_is_ip() && !SSL_set_tlsext_host_name(tls->native_handle(), target->connect_host().c_str())) {
    co_return Unexpected(failure(RequestFailure::tls, *target, "sending request", "could not set the TLS server name"));
  }
  // Besides the chain check, the certificate must match the host the connection was made to.
  tls->set_verify_callback(ssl::host_name_verification(target->connect_host()));
  auto& lowest = beast::get_lowest_layer(*tls);
  arm(lowest, limits.stall_timeout);
  co_await tls->async_handshake(ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    std::string cause = ec.message();
    long verify = SSL_get_verify_result(tls->native_handle());
    // When certificate checking caused the failure, OpenSSL's reason is appended to the message.
    if (verify != X509_V_OK) cause += " (" + std::string(X509_verify_cert_error_string(verify)) + ")";
    co_return Unexpected(failure(kind_of(ec, RequestFailure::tls), *target, "sending request", cause));
  }
  co_return co_await exchange(*tls, lowest, *target, request, limits);
}

}  // namespace norvane::desktop
