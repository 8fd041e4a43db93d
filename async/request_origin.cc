/*
 * Decides whether a request head passes the loopback allow-lists. request_origin gathers every
 * Host, Origin and Sec-Fetch-Site value plus the target's authority, all as views into the head,
 * so the head must outlive the result. check_request_origin then runs the Host, Origin and
 * Sec-Fetch-Site checks in that order and returns the first refusal. The Host and Origin checks
 * share one authority parser, and each filters its text to visible ASCII before parsing.
 */
#include "async/request_origin.h"

#include <algorithm>
#include <cctype>

namespace norvane::async {
namespace {

constexpr Refusal kMissingHost{400, "Bad Request: missing Host header"};
constexpr Refusal kHostEncoding{400, "Bad Request: Invalid Host header encoding"};
constexpr Refusal kInvalidHost{400, "Bad Request: Invalid Host header"};
constexpr Refusal kHostNotAllowed{403, "Forbidden: Host header is not allowed"};
constexpr Refusal kOriginEncoding{400, "Bad Request: Invalid Origin header encoding"};
constexpr Refusal kInvalidOrigin{400, "Bad Request: Invalid Origin header"};
constexpr Refusal kOriginNotAllowed{403, "Forbidden: Origin header is not allowed"};
constexpr Refusal kFetchSiteNotAllowed{403, "Forbidden: requests of web pages are not allowed"};

// Space, control bytes, DEL and every byte above 0x7f fail, whether char is signed or not.
bool visible_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

struct Authority {
  std::string_view host;  // without the brackets of an IPv6 literal
  std::optional<std::uint16_t> port;
};

// Five digits at most keeps the sum below 100000, so the unsigned never overflows; "65536" passes
// the length check but fails the range check, and "080" gives 80.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool reg_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("-._~%!$&'()*+,;=").find(c) != std::string_view::npos;
}

// host [":" port], the host a registered name, an IPv4 address or a bracketed IPv6 literal.
std::optional<Authority> parse_authority(std::string_view text) {
  Authority authority;
  std::string_view rest;
  // "[::1]:8080" gives host "::1" and rest ":8080"; "[]" is refused because close is 1, and the
  // inside is only limited to hex digits, colons and dots.
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    authority.host = text.substr(1, close - 1);
    if (!std::all_of(authority.host.begin(), authority.host.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; })) {
      return std::nullopt;
    }
    rest = text.substr(close + 1);
  } else {
    // The host runs to the first colon, so "localhost:80:1" leaves ":80:1" and parse_port fails on
    // the second colon; ":80" is refused for its empty host.
    auto colon = text.find(':');
    authority.host = text.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    if (authority.host.empty() || !std::all_of(authority.host.begin(), authority.host.end(), reg_name_char)) {
      return std::nullopt;
    }
  }
  // Whatever follows the host must be a colon and a port: "[::1]x" fails here, and "localhost:"
  // fails in parse_port.
  if (!rest.empty()) {
    if (rest.front() != ':') return std::nullopt;
    authority.port = parse_port(rest.substr(1));
    if (!authority.port) return std::nullopt;
  }
  return authority;
}

bool loopback_name(std::string_view host) {
  return equal_ignoring_case(host, "127.0.0.1") || equal_ignoring_case(host, "localhost");
}

std::optional<Refusal> check_host(const RequestOrigin& request, std::uint16_t port, const OriginRules& rules) {
  // With no Host header, the authority of an absolute target stands in, and Host is missing only
  // when that is empty too.
  if (request.hosts.size() > 1) return kInvalidHost;
  std::string_view host = request.hosts.empty() ? request.target_authority : request.hosts.front();
  if (request.hosts.empty() && host.empty()) return kMissingHost;
  if (!visible_ascii(host)) return kHostEncoding;
  auto authority = parse_authority(host);
  if (!authority) return kInvalidHost;
  const bool ipv6 = host.front() == '[';
  const bool loopback = ipv6 ? rules.ipv6_loopback && authority->host == "::1" : loopback_name(authority->host);
  if (!loopback) return kHostNotAllowed;
  // Otherwise the loopback names are allowed without a port, so any port passes.
  if (rules.host_names_port && authority->port != port) return kHostNotAllowed;
  return std::nullopt;
}

std::optional<Refusal> check_origin(const RequestOrigin& request, std::uint16_t port, const OriginRules& rules) {
  // A request with no Origin passes this check, but its Sec-Fetch-Site is still examined
  // afterwards.
  if (request.origins.empty()) return std::nullopt;
  if (request.origins.size() > 1) return kInvalidOrigin;
  if (!rules.loopback_origins) return kOriginNotAllowed;
  std::string_view origin = request.origins.front();
  if (!visible_ascii(origin)) return kOriginEncoding;
  // An opaque origin ("null", sandboxed frames and file pages) is well formed but never allowed.
  if (origin == "null") return kOriginNotAllowed;
  auto separator = origin.find("://");
  if (separator == std::string_view::npos || separator == 0) return kInvalidOrigin;
  std::string_view scheme = origin.substr(0, separator);
  if (!std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      })) {
    return kInvalidOrigin;
  }
  auto authority = parse_authority(origin.substr(separator + 3));
  if (!authority) return kInvalidOrigin;
  std::uint16_t origin_port = authority->port.value_or(equal_ignoring_case(scheme, "https") ? 443 : 80);
  // Only the http scheme passes, in any case, and an IPv6 origin never does because loopback_name
  // does not accept "::1".
  if (!equal_ignoring_case(scheme, "http") || !loopback_name(authority->host) || origin_port != port) {
    return kOriginNotAllowed;
  }
  return std::nullopt;
}

// Only "none", the user's own navigation, passes: an allow-list, since a value a browser adds later
// comes from a browser, and so from a page, too.
std::optional<Refusal> check_fetch_site(const RequestOrigin& request) {
  // No header passes; with several, every value must be "none" in any case.
  for (std::string_view site : request.fetch_sites) {
    if (!equal_ignoring_case(site, "none")) return kFetchSiteNotAllowed;
  }
  return std::nullopt;
}

}  // namespace

RequestOrigin request_origin(const boost::beast::http::request_header<>& head) {
  namespace http = boost::beast::http;
  RequestOrigin origin;
  // equal_range keeps every occurrence, so the checks can refuse repeated headers.
  for (auto [it, end] = head.equal_range(http::field::host); it != end; ++it) origin.hosts.push_back(it->value());
  for (auto [it, end] = head.equal_range(http::field::origin); it != end; ++it) origin.origins.push_back(it->value());
  for (auto [it, end] = head.equal_range("Sec-Fetch-Site"); it != end; ++it) origin.fetch_sites.push_back(it->value());
  origin.target_authority = target_authority(head.target());
  return origin;
}

std::string_view target_authority(std::string_view target) {
  auto scheme = target.find("://");
  if (scheme == std::string_view::npos || target.front() == '/') return {};
  auto rest = target.substr(scheme + 3);
  return rest.substr(0, rest.find_first_of("/?#"));
}

std::optional<Refusal> check_request_origin(const RequestOrigin& request, std::uint16_t port,
                                            const OriginRules& rules) {
  // A bad Host is reported before a bad Origin, and a bad Origin before Sec-Fetch-Site.
  if (auto refusal = check_host(request, port, rules)) return refusal;
  if (auto refusal = check_origin(request, port, rules)) return refusal;
  return check_fetch_site(request);
}

}  // namespace norvane::async
