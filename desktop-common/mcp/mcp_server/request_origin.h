#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Host and Origin allow-lists of the local MCP server, which keep web pages the user visits
// (DNS rebinding, cross-site POSTs) away from the chat history.
namespace norvane::desktop::mcp {

struct Refusal {
  unsigned status = 400;
  std::string_view body;  // plain text
};

// The values of the request's Host and Origin headers, every occurrence, and the authority of
// an absolute request target (empty when the target has none).
struct RequestOrigin {
  std::vector<std::string_view> hosts;
  std::vector<std::string_view> origins;
  std::string_view target_authority;
};

// Allowed: Host 127.0.0.1 or localhost on any port (or none); Origin absent, or
// http://127.0.0.1:{port} or http://localhost:{port}. Repeated headers are invalid.
std::optional<Refusal> check_request_origin(const RequestOrigin& request, std::uint16_t port);

}  // namespace norvane::desktop::mcp
