// The local MCP server's JSON-RPC handling on any message (agents send them): byte 0 picks the
// protocol version header (none, a supported one, an unknown one), the rest is the POSTed body.
// Every answer is 202 without a body, or 200 or 400 with a JSON-RPC message; a 200 answers the
// request's id.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "common/json/reader.h"
#include "desktop-common/mcp/mcp_server/mcp_protocol.h"

namespace json = norvane::common::json;
using namespace norvane::desktop::mcp;

namespace {

// One tool, "echo", that answers its arguments; any other name is unknown.
class EchoService final : public McpService {
 public:
  json::Object server_info() const override { return json::Object(); }
  json::Array tool_declarations() const override { return json::Array(); }
  boost::asio::awaitable<norvane::Result<json::Value, RpcError>> call_tool(std::string name,
                                                                           json::Object arguments) override {
    if (name != "echo") co_return norvane::Unexpected(RpcError{kInvalidParams, "tool not found"});
    co_return json::Value(std::move(arguments));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::optional<std::string_view> version;
  if (data[0] % 3 == 1) version = kLatestProtocolVersion;
  if (data[0] % 3 == 2) version = "1999-01-01";
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

  EchoService service;
  boost::asio::io_context context;
  std::optional<RpcAnswer> answer;
  boost::asio::co_spawn(
      context, [&]() -> boost::asio::awaitable<void> { answer = co_await answer_message(service, body, version); },
      boost::asio::detached);
  context.run();
  if (!answer) std::abort();
  if (answer->status == 202) {
    if (!answer->body.empty()) std::abort();
    return 0;
  }
  if (answer->status != 200 && answer->status != 400) std::abort();
  auto message = json::read(answer->body);
  if (!message.ok() || !message->is_object()) std::abort();
  const json::Value* jsonrpc = message->find("jsonrpc");
  if (jsonrpc == nullptr || !jsonrpc->is_string() || jsonrpc->as_string() != "2.0") std::abort();
  if (answer->status == 200) {
    auto request = json::read(body, json::ReadOptions{json::KeyOrder::sorted_last_wins, 128});
    const json::Value* id = request.ok() && request->is_object() ? request->find("id") : nullptr;
    const json::Value* answered = message->find("id");
    if (id == nullptr || answered == nullptr || !(*id == *answered)) std::abort();
  }
  return 0;
}
