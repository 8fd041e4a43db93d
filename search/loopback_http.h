#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/verb.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/result.h"

namespace norvane::search {

class LoopbackConnections;

// One HTTP request to a server on 127.0.0.1. No proxy, no time-out of its own.
struct HttpRequestSpec {
  boost::beast::http::verb method = boost::beast::http::verb::get;
  std::string target;  // path and query, e.g. "/api/v1/indexes"
  std::string content_type;
  std::string body;
  // A body the caller keeps alive for the whole request, sent instead of `body` without a copy.
  std::optional<std::string_view> borrowed_body{};

  std::string_view payload() const { return borrowed_body ? *borrowed_body : std::string_view(body); }
};

// A response whose body has been read completely.
struct BufferedResponse {
  std::uint16_t status = 0;
  std::string body;
};

// A request that got no complete response. `not_ours`: the port's listener belongs to another user
// of this computer, and nothing was sent to it.
struct TransportError {
  enum class Kind { connect, timeout, not_ours, other };
  Kind kind = Kind::other;
  Error error;
};

// The most a response body may hold. The largest answers (a page of up to 40 hits of at most
// 64 KiB of text each) stay far below it; a peer announcing or sending more is an error rather
// than a reason to hold that much in memory.
inline constexpr std::uint64_t kLoopbackBodyLimit = 64ULL << 20;

// Every connection is checked before the request is sent: the socket listening on the port must be
// this user's. Another user's program that took the port (between a start's check of the port and
// the engine's bind, say) would otherwise receive the chats: it gets no byte, and the request fails
// with "local Quickwit REST port is occupied", its cause naming the port.
//
// Sends the request on a fresh connection to 127.0.0.1:`port`, closed after the answer, and reads
// the whole response, failing when its body exceeds kLoopbackBodyLimit.
// The error names the URL of the request. The request must outlive the operation (await it at
// once).
boost::asio::awaitable<Result<BufferedResponse, TransportError>> send_loopback(std::uint16_t port,
                                                                               const HttpRequestSpec& request);

// The same on an idle connection of `connections` when there is one, kept for the next request
// when the server keeps it open. A kept connection that fails before any byte of the answer
// arrived (the server closed it meanwhile) is replaced by a fresh one, once; a request is never
// sent again after part of its answer arrived. `connections` must outlive the operation.
boost::asio::awaitable<Result<BufferedResponse, TransportError>> send_loopback(LoopbackConnections& connections,
                                                                               const HttpRequestSpec& request);

// "200 OK", "503 Service Unavailable", "599 <unknown status code>".
std::string status_text(std::uint16_t status);


// application/x-www-form-urlencoded, as query strings are built.
std::string form_encode(std::string_view text);

}  // namespace norvane::search
