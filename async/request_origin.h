#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/beast/http/message.hpp>

// The Host, Origin and Sec-Fetch-Site allow-lists of the local HTTP servers, which keep web pages
// the user visits (DNS rebinding, cross-site POSTs, blind GETs) away from the chat history: a page
// on a name that resolves to 127.0.0.1 sends that name as its Host, its own origin as its Origin,
// and, even for a request without an Origin (an image, a script, a navigation), a Sec-Fetch-Site
// that says whose the page is.
namespace norvane::async {

struct Refusal {
  unsigned status = 400;
  std::string_view body;  // plain text
};

// The values of the request's Host, Origin and Sec-Fetch-Site headers, every occurrence, and the
// authority of an absolute request target (empty when the target has none).
struct RequestOrigin {
  std::vector<std::string_view> hosts;
  std::vector<std::string_view> origins;
  std::vector<std::string_view> fetch_sites;
  std::string_view target_authority;
};

// "http://host:port/path" → "host:port"; origin-form targets have no authority.
std::string_view target_authority(std::string_view target);

// What a request's head says of where it comes from; views into `head`.
RequestOrigin request_origin(const boost::beast::http::request_header<>& head);

// What a server allows beside the names 127.0.0.1 and localhost. Repeated headers, and a missing
// Host (with no authority in the target), are invalid whatever it allows.
struct OriginRules {
  // The Host must name the server's port; otherwise any port, or none, passes.
  bool host_names_port = false;
  // The IPv6 loopback "[::1]" passes as a Host name too.
  bool ipv6_loopback = false;
  // An Origin of http://127.0.0.1:{port} or http://localhost:{port} passes; otherwise a request
  // carrying any Origin is refused (no page has a reason to reach the server).
  bool loopback_origins = true;
};

// The MCP server's rules: Host 127.0.0.1 or localhost on any port (or none); Origin absent, or
// http://127.0.0.1:{port} or http://localhost:{port}. With any rules, a Sec-Fetch-Site other than
// "none" is refused (403): browsers send it on every request, "cross-site" or "same-site" (a page
// on another port of 127.0.0.1) for a page's, "none" only for what the user asked for themselves
// (a typed address, a bookmark); "same-origin" would be a page the server itself served, and these
// servers serve none. The worker and the agents send no Sec-Fetch-Site.
std::optional<Refusal> check_request_origin(const RequestOrigin& request, std::uint16_t port,
                                            const OriginRules& rules = {});

}  // namespace norvane::async
