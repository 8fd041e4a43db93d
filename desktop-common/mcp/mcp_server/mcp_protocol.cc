/*
 * Turns one POSTed JSON-RPC body into an HTTP status and body for the MCP server. answer_message
 * parses the body into a tree with sorted keys, checks the envelope (jsonrpc "2.0", a string
 * method, params absent, null or an object, an id that is a string or integer) and dispatches the
 * four known methods, reaching the McpService only for initialize, tools/list and tools/call. A
 * malformed envelope gets a 400 whose error carries a null id, an error tied to a readable id gets
 * a 200 holding a JSON-RPC error, and notifications and client responses get a 202 with no body.
 */
#include "desktop-common/mcp/mcp_server/mcp_protocol.h"

#include <array>

#include "common/json/reader.h"
#include "common/json/writer.h"

namespace norvane::desktop::mcp {
namespace {

namespace json = common::json;

// Searched linearly by is_supported_protocol_version; the first entry matches
// kLatestProtocolVersion, the fallback of initialize, and any MCP-Protocol-Version header outside
// this list is refused for every known method but initialize.
constexpr std::array<std::string_view, 4> kSupportedVersions = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                                "2024-11-05"};

// Keys are written in the order jsonrpc, id, error; error_body passes a null id, which gives the
// "id":null shape sent with a 400.
json::Value error_message(json::Value id, int code, std::string_view message) {
  json::Object error;
  error.push_back("code", json::Value(static_cast<std::int64_t>(code)));
  error.push_back("message", json::Value(message));
  json::Object answer;
  answer.push_back("jsonrpc", "2.0");
  answer.push_back("id", std::move(id));
  answer.push_back("error", json::Value(std::move(error)));
  return json::Value(std::move(answer));
}

json::Value result_message(json::Value id, json::Value result) {
  json::Object answer;
  answer.push_back("jsonrpc", "2.0");
  answer.push_back("id", std::move(id));
  answer.push_back("result", std::move(result));
  return json::Value(std::move(answer));
}

// Status 200 is used for error messages too, whenever the request carried a usable id.
RpcAnswer ok(const json::Value& message) { return {200, json::to_string(message)}; }
RpcAnswer bad_request(int code, std::string_view message) { return {400, error_body(code, message)}; }

// Null, fractional, boolean, array and object ids are all refused with a 400.
bool valid_id(const json::Value& id) { return id.is_string() || id.is_integer(); }

// Checked before the protocol version, so an unknown method answers -32601 even under a version
// header the server does not speak.
bool is_known_method(std::string_view method) {
  return method == "initialize" || method == "ping" || method == "tools/list" || method == "tools/call";
}

// The client's protocolVersion is echoed only when it is a string in kSupportedVersions; a missing
// params object, a missing or non-string version, or an unknown one all fall back on
// kLatestProtocolVersion, and the service's members follow it.
json::Value initialize_result(const McpService& service, const json::Object* params) {
  std::string_view version = kLatestProtocolVersion;
  if (params != nullptr) {
    if (const json::Value* requested = params->find("protocolVersion");
        requested != nullptr && requested->is_string() && is_supported_protocol_version(requested->as_string())) {
      version = requested->as_string();
    }
  }
  json::Object result;
  result.push_back("protocolVersion", json::Value(version));
  for (auto& member : service.server_info()) result.push_back(member.key, member.value);
  return json::Value(std::move(result));
}

}  // namespace

bool is_supported_protocol_version(std::string_view version) {
  for (auto supported : kSupportedVersions) {
    if (version == supported) return true;
  }
  return false;
}

// The default writes the array anew on each call; a service may override it to keep the text.
std::string McpService::tool_declarations_text() const { return json::to_string(json::Value(tool_declarations())); }

std::string error_body(int code, std::string_view message) {
  return json::to_string(error_message(nullptr, code, message));
}

boost::asio::awaitable<RpcAnswer> answer_message(McpService& service, std::string_view body,
                                                 std::optional<std::string_view> protocol_version) {
  // Arguments are read as a sorted map whose repeated keys keep their last value, as the tools'
  // readers expect.
  auto parsed = json::read(body, json::ReadOptions{json::KeyOrder::sorted_last_wins, 128});
  // No id can be read from an unparsable body, so the answer is a 400 rather than a 200 error.
  if (!parsed.ok()) co_return bad_request(kParseError, "Parse error");
  json::Value& message = parsed.value();
  // Batches were dropped from the protocol in 2025-06-18; none of our clients sends one.
  if (!message.is_object()) co_return bad_request(kInvalidRequest, "Invalid Request");
  const json::Object& object = message.as_object();
  const json::Value* jsonrpc = object.find("jsonrpc");
  if (jsonrpc == nullptr || !jsonrpc->is_string() || jsonrpc->as_string() != "2.0") {
    co_return bad_request(kInvalidRequest, "Invalid Request");
  }
  const json::Value* method = object.find("method");
  const json::Value* id = object.find("id");
  // Without a method the message is a response only if it has an id and a result or error;
  // anything else is an invalid request.
  if (method == nullptr) {
    // A response to a request of ours (we send none): acknowledged and dropped.
    if (id != nullptr && (object.find("result") != nullptr || object.find("error") != nullptr)) co_return RpcAnswer{202, {}};
    co_return bad_request(kInvalidRequest, "Invalid Request");
  }
  if (!method->is_string()) co_return bad_request(kInvalidRequest, "Invalid Request");
  const json::Value* params = object.find("params");
  // A params array or scalar is refused here, before the id is even looked at.
  if (params != nullptr && !params->is_object() && !params->is_null()) {
    co_return bad_request(kInvalidRequest, "Invalid Request");
  }
  // Any notification, a known method or not, is acknowledged without being run.
  if (id == nullptr) co_return RpcAnswer{202, {}};  // a notification
  if (!valid_id(*id)) co_return bad_request(kInvalidRequest, "Invalid Request");

  const std::string& name = method->as_string();
  // Unknown methods answer -32601 whatever version the client announces: a client probing a
  // newer protocol falls back on that answer.
  if (!is_known_method(name)) co_return ok(error_message(*id, kMethodNotFound, "Method not found"));
  // An absent header passes; only a present, unknown version is refused.
  if (name != "initialize" && protocol_version && !is_supported_protocol_version(*protocol_version)) {
    co_return bad_request(kInvalidRequest, "Bad Request: Unsupported protocol version");
  }
  // A null params value leaves params_object null, the same as no params.
  const json::Object* params_object = params != nullptr ? params->if_object() : nullptr;
  if (name == "initialize") co_return ok(result_message(*id, initialize_result(service, params_object)));
  if (name == "ping") co_return ok(result_message(*id, json::Value(json::Object())));
  if (name == "tools/list") {
    // The envelope of result_message around the service's text: the declarations are the
    // largest answer clients ask for repeatedly, and are never copied or written per request.
    std::string body = R"({"jsonrpc":"2.0","id":)";
    // The id is serialized into the text, so id 7 gives
    // {"jsonrpc":"2.0","id":7,"result":{"tools":...}}, the same shape result_message would build.
    json::write(*id, body);
    body += R"(,"result":{"tools":)";
    body += service.tool_declarations_text();
    body += "}}";
    co_return RpcAnswer{200, std::move(body)};
  }
  // tools/call
  const json::Value* tool = params_object != nullptr ? params_object->find("name") : nullptr;
  // A missing params object, a missing name or a non-string name all answer -32602 inside a 200.
  if (tool == nullptr || !tool->is_string()) co_return ok(error_message(*id, kInvalidParams, "tool not found"));
  json::Object arguments;
  // Arguments that are absent or null become an empty object; any other non-object is refused.
  if (const json::Value* given = params_object->find("arguments"); given != nullptr && !given->is_null()) {
    if (!given->is_object()) {
      co_return ok(error_message(*id, kInvalidParams, "failed to deserialize parameters: invalid type: expected a map"));
    }
    // params_object is const, so the arguments are copied out of the parsed message.
    arguments = given->as_object();
  }
  // A tool's own failure comes back inside the result; only an RpcError becomes a JSON-RPC error,
  // with its code and message passed on unchanged.
  auto result = co_await service.call_tool(tool->as_string(), std::move(arguments));
  if (!result.ok()) co_return ok(error_message(*id, result.error().code, result.error().message));
  co_return ok(result_message(*id, std::move(result).value()));
}

}  // namespace norvane::desktop::mcp
