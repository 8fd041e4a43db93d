#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.h"
#include "common/result.h"

// The JSON-RPC side of the local MCP server: one message in, one answer out. The HTTP side
// (mcp_http.h) has already checked the request's headers.
namespace norvane::desktop::mcp {

// The newest protocol version this server speaks, answered when a client asks for one it does
// not know.
inline constexpr std::string_view kLatestProtocolVersion = "2025-11-25";
bool is_supported_protocol_version(std::string_view version);

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

struct RpcError {
  int code = kInternalError;
  std::string message;
};

// What the server offers; the tools live behind it.
class McpService {
 public:
  virtual ~McpService() = default;
  // The "initialize" result without "protocolVersion": capabilities, serverInfo, instructions.
  virtual common::json::Object server_info() const = 0;
  // The tool declarations in the order they are listed.
  virtual common::json::Array tool_declarations() const = 0;
  // The same declarations as JSON text, answered to every "tools/list"; a service whose list
  // never changes keeps the text rather than writing it anew for each request.
  virtual std::string tool_declarations_text() const;
  // The "tools/call" result (a tool's failure included), or a JSON-RPC error for an unknown
  // tool or unreadable arguments. `arguments` holds its keys in ascending order, a repeated key
  // keeping its last value.
  virtual boost::asio::awaitable<Result<common::json::Value, RpcError>> call_tool(std::string name,
                                                                               common::json::Object arguments) = 0;
};

// An HTTP answer to one POSTed message: 200 with a JSON body, 202 with none, or 400.
struct RpcAnswer {
  unsigned status = 200;
  std::string body;  // empty for 202
};

// `protocol_version` is the request's MCP-Protocol-Version header, if any; a version the server
// does not speak is refused on every known method but "initialize", which negotiates.
boost::asio::awaitable<RpcAnswer> answer_message(McpService& service, std::string_view body,
                                                 std::optional<std::string_view> protocol_version);

// {"jsonrpc":"2.0","id":null,"error":{...}} as sent with a 400.
std::string error_body(int code, std::string_view message);

}  // namespace norvane::desktop::mcp
