/*
 * Checks a request's head before its body is read: the origin rules from async come first, then,
 * for any method but GET and HEAD, a single Content-Type whose media type is JSON or NDJSON.
 */
#include "search-engine/request_guard.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "async/request_origin.h"

namespace norvane::search_engine {

namespace http = boost::beast::http;

namespace {

// The media type of a Content-Type value, parameters dropped, lower case.
std::string media_type(std::string_view value) {
  // With no ';' find gives npos and the whole value is kept, so " Application/JSON ;
  // charset=utf-8" becomes "application/json".
  value = value.substr(0, value.find(';'));
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  std::string type(value);
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return type;
}

}  // namespace

std::optional<HttpError> guard_request(const http::request_header<>& head, std::uint16_t port) {
  const async::RequestOrigin origin = async::request_origin(head);
  // These rules are checked for every method, so a refused Host, Origin or Sec-Fetch-Site gives
  // its status before the media type is looked at.
  const async::OriginRules rules{.host_names_port = true, .ipv6_loopback = true, .loopback_origins = false};
  if (auto refusal = async::check_request_origin(origin, port, rules)) {
    return HttpError{refusal->status, std::string(refusal->body)};
  }
  if (head.method() == http::verb::get || head.method() == http::verb::head) return std::nullopt;
  auto types = head.equal_range(http::field::content_type);
  // A missing or repeated Content-Type leaves the type empty, which the next test refuses with
  // 415.
  const bool one_type = types.first != types.second && std::next(types.first) == types.second;
  const std::string type = one_type ? media_type(types.first->value()) : std::string();
  if (type != "application/json" && type != "application/x-ndjson") {
    return HttpError{415, "Unsupported Media Type: Content-Type must be application/json or application/x-ndjson"};
  }
  return std::nullopt;
}

}  // namespace norvane::search_engine
