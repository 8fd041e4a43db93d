#include "desktop-common/mcp/local_mcp/local_mcp.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "common-api/chat_path.h"
#include "common-api/json_schemas.h"
#include "common/json/writer.h"
#include "common/unicode.h"
#include "desktop-common/discovery/git_identity.h"

namespace norvane::desktop::local_mcp {
namespace {

namespace json = common::json;

template <typename Record>
std::function<Status(const json::Value&)> reader_of() {
  return [](const json::Value& arguments) -> Status {
    auto record = codec::read<Record>(arguments);
    if (!record.ok()) return Unexpected(std::move(record).error());
    return {};
  };
}

std::vector<ToolDeclaration> build_registry() {
  std::vector<ToolDeclaration> tools;
  tools.push_back({"list_project_chats", "List project chats", true,
                   "List up to 20 Codex and Claude Code chats from this computer's catalog for an entire Git repository. "
                   "Sub-agent chats include parent_chat_id, agent_path, and agent_nickname; derive the task name from "
                   "the final agent_path component. Pass an absolute repository or worktree path; all worktrees are "
                   "grouped together. Use title_query to narrow local titles without requiring search indexing. Follow "
                   "next_offset with the same filter for more results. has_uploaded_revision distinguishes recorded "
                   "uploads from local-only discovery. Use source and chat_id with restore_chat when the user requests "
                   "restoration.",
                   project_request_schema(), project_chats_response_schema(), reader_of<ProjectRequest>()});
  tools.push_back({"search_project_history", "Search project history", true,
                   "Search saved history. Omit project_path to include all chats, including projectless chats. Results "
                   "have complete paths and bounded excerpts. Pass path to get_message_context to read more. Follow "
                   "next_cursor even for empty pages. Norvane calls are hidden unless include_norvane=true.",
                   agent_search_request_schema(), agent_search_response_schema(), reader_of<AgentSearchRequest>()});
  tools.push_back({"get_message_context", "Read chat context", true,
                   "Read a complete path from search. Use view=children to discover JSON fields or view=context for "
                   "nearby chunks. Follow next_cursor with the same path and view to read omitted content.",
                   history_read_request_tool_schema(), history_read_response_tool_schema(),
                   reader_of<common_api::HistoryReadRequest>()});
  tools.push_back({"restore_chat", "Restore saved chat", false,
                   "Restore the fullest saved raw revision of a Codex or Claude Code chat to this computer with byte-for-byte "
                   "digest verification. Existing different files are never overwritten. If restored to "
                   "archived_sessions, unarchive the chat in Codex before resuming it. Divergent or unknown saved data "
                   "returns an error.",
                   restore_request_schema(), restore_response_schema(), reader_of<RestoreRequest>()});
  for (const auto& tool : tools) {
    // A schema that is not an object is a programming fault of the tables above.
    if (!tool.input_schema.is_object()) {
      spdlog::critical("Invalid input schema for `{}`: not a JSON object", tool.name);
      std::abort();
    }
  }
  return tools;
}

json::Value declaration(const ToolDeclaration& tool) {
  json::Object annotations;
  annotations.push_back("title", json::Value(tool.title));
  annotations.push_back("readOnlyHint", tool.read_only);
  annotations.push_back("destructiveHint", false);
  annotations.push_back("idempotentHint", true);
  annotations.push_back("openWorldHint", false);
  json::Object out;
  out.push_back("name", json::Value(tool.name));
  out.push_back("description", json::Value(tool.description));
  out.push_back("inputSchema", tool.input_schema);
  out.push_back("outputSchema", tool.output_schema);
  out.push_back("annotations", json::Value(std::move(annotations)));
  return json::Value(std::move(out));
}

json::Value text_content(std::string text) {
  json::Object item;
  item.push_back("type", "text");
  item.push_back("text", json::Value(std::move(text)));
  json::Array content;
  content.emplace_back(std::move(item));
  return json::Value(std::move(content));
}

json::Value tool_result(ToolOutcome outcome) {
  json::Object result;
  if (outcome.ok()) {
    result.push_back("content", text_content(json::to_string(outcome.value())));
    result.push_back("structuredContent", std::move(outcome).value());
    result.push_back("isError", false);
  } else {
    result.push_back("content", text_content(std::move(outcome).error()));
    result.push_back("isError", true);
  }
  return json::Value(std::move(result));
}

std::vector<std::string> title_words(std::string_view query) {
  std::vector<std::string> words;
  for (auto word : common::split_white_space(query)) words.push_back(common::to_lower(word));
  return words;
}

bool matches_words(const ProjectChat& chat, const std::vector<std::string>& words) {
  std::string text = chat.title.value_or("") + " " + chat.agent_path.value_or("") + " " + chat.agent_nickname.value_or("");
  text = common::to_lower(text);
  return std::all_of(words.begin(), words.end(), [&](const std::string& word) { return text.find(word) != std::string::npos; });
}

}  // namespace

const std::vector<ToolDeclaration>& tool_registry() {
  static const std::vector<ToolDeclaration> registry = build_registry();
  return registry;
}

std::optional<json::Value> get_tool(std::string_view name) {
  for (const auto& tool : tool_registry()) {
    if (tool.name == name) return declaration(tool);
  }
  return std::nullopt;
}

Result<LocalMcp, DesktopError> LocalMcp::create(ApplicationStore store, std::filesystem::path state_path,
                                                std::filesystem::path home, const SavedStateReader& reader) {
  // The worker's start-up has already shown and logged a state that cannot be loaded; the tools
  // read the state afresh on every call, so they serve (and report their own failures) all the same.
  if (auto loaded = store.load(state_path.string(), reader); !loaded.ok()) {
    spdlog::warn("norvane_desktop_common::local_mcp: saved state not loaded: {}", loaded.error().display());
  }
  return LocalMcp(std::make_shared<Shared>(std::move(store), std::move(state_path), std::move(home)));
}

json::Object LocalMcp::server_info() const {
  json::Object capabilities;
  capabilities.push_back("tools", json::Value(json::Object()));
  json::Object server;
  server.push_back("name", json::Value(kServerName));
  server.push_back("version", json::Value(kServerVersion));
  json::Object info;
  info.push_back("capabilities", json::Value(std::move(capabilities)));
  info.push_back("serverInfo", json::Value(std::move(server)));
  info.push_back("instructions", json::Value(kInstructions));
  return info;
}

json::Array LocalMcp::tool_declarations() const {
  std::vector<const ToolDeclaration*> sorted;
  for (const auto& tool : tool_registry()) sorted.push_back(&tool);
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
  json::Array tools;
  for (const auto* tool : sorted) tools.push_back(declaration(*tool));
  return tools;
}

std::string LocalMcp::tool_declarations_text() const {
  // The registry is fixed for the life of the process, and so is its text.
  static const std::string text = json::to_string(json::Value(LocalMcp::tool_declarations()));
  return text;
}

void LocalMcp::set_tool(std::string_view name, ToolBody body) { shared_->bodies[std::string(name)] = std::move(body); }

void LocalMcp::set_client(NorvaneClient client) {
  std::lock_guard lock(shared_->services_mutex);
  shared_->client = std::move(client);
}

void LocalMcp::with_local_index(LocalIndex index) {
  std::lock_guard lock(shared_->services_mutex);
  shared_->local_index = std::move(index);
}

std::pair<std::optional<NorvaneClient>, std::optional<LocalIndex>> LocalMcp::services() const {
  std::lock_guard lock(shared_->services_mutex);
  return {shared_->client, shared_->local_index};
}

boost::asio::awaitable<Result<json::Value, mcp::RpcError>> LocalMcp::call_tool(std::string name, json::Object arguments) {
  const auto& registry = tool_registry();
  auto tool = std::find_if(registry.begin(), registry.end(), [&](const ToolDeclaration& t) { return t.name == name; });
  if (tool == registry.end()) co_return Unexpected(mcp::RpcError{mcp::kInvalidParams, "tool not found"});
  json::Value given(std::move(arguments));
  if (auto read = tool->read_arguments(given); !read.ok()) {
    co_return Unexpected(mcp::RpcError{mcp::kInvalidParams, "failed to deserialize parameters: " + read.error().message()});
  }
  if (name == "list_project_chats") {
    co_return tool_result(co_await list_project_chats(codec::read<ProjectRequest>(given).value()));
  }
  if (auto body = shared_->bodies.find(name); body != shared_->bodies.end()) {
    co_return tool_result(co_await body->second(given));
  }
  if (!services().first) co_return tool_result(Unexpected(std::string("this tool is not available yet")));
  if (name == "search_project_history") {
    co_return tool_result(co_await search_project_history(codec::read<AgentSearchRequest>(given).value()));
  }
  if (name == "get_message_context") {
    co_return tool_result(co_await get_message_context(codec::read<common_api::HistoryReadRequest>(given).value()));
  }
  co_return tool_result(co_await restore_chat(codec::read<RestoreRequest>(given).value()));
}

ProjectChat project_chat_from_entry(const ChatEntry& entry) { return project_chat_from_entry(entry, entry.uploaded); }

ProjectChat project_chat_from_entry(const ChatEntry& entry, bool uploaded) {
  ProjectChat chat;
  chat.path = common_api::history_chat_path(entry.chat_ref.source, entry.chat_ref.chat_id);
  chat.source = entry.chat_ref.source;
  chat.chat_id = entry.chat_ref.chat_id;
  chat.title = entry.title;
  if (entry.subagent) {
    if (const auto& parent = entry.subagent->parent_chat_id) {
      // The parent is a catalog key, "<source>/<chat id>".
      if (auto slash = parent->find('/'); slash != std::string::npos) {
        if (auto id = common_api::ChatId::from_str(std::string_view(*parent).substr(slash + 1)); id.ok()) {
          chat.parent_chat_id = std::move(id).value();
        }
      }
    }
    chat.agent_path = entry.subagent->agent_path;
    chat.agent_nickname = entry.subagent->agent_nickname;
  }
  chat.present_on_this_mac = entry.local;
  chat.has_uploaded_revision = uploaded;
  return chat;
}

Result<ProjectChatsResponse, std::string> LocalMcp::project_chats(const std::string& project_path) const {
  auto started = std::chrono::steady_clock::now();
  auto identity = project_id(std::filesystem::path(project_path));
  if (!identity.ok()) return Unexpected(tool_error(identity.error()));
  ProjectChatsResponse response;
  response.project_id = identity.value();
  // Of a chat's shown state only the upload fact is needed, so the stored rows are read in place.
  shared_->store.catalog_view().for_each_stored([&](const ChatEntry& entry, bool uploaded) {
    if (entry.project_id && *entry.project_id == response.project_id) {
      response.chats.push_back(project_chat_from_entry(entry, uploaded));
    }
  });
  std::stable_sort(response.chats.begin(), response.chats.end(), [](const ProjectChat& a, const ProjectChat& b) {
    auto a_source = common_api::to_string(a.source), b_source = common_api::to_string(b.source);
    if (a_source != b_source) return a_source < b_source;
    return a.chat_id.str() < b.chat_id.str();
  });
  response.total_matches = response.chats.size();
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  spdlog::debug("norvane_desktop_common::local_mcp: project catalog lookup completed elapsed_ms={} chats={}",
                elapsed.count(), response.chats.size());
  return response;
}

boost::asio::awaitable<ToolOutcome> LocalMcp::list_project_chats(ProjectRequest request) const {
  std::uint64_t limit = request.limit.value_or(20);
  if (limit < 1 || limit > 20) co_return Unexpected(std::string("limit must be between 1 and 20"));
  std::vector<std::string> words;
  if (request.title_query) {
    words = title_words(*request.title_query);
    if (words.empty()) co_return Unexpected(std::string("title_query must not be empty"));
  }
  auto project = project_chats(request.project_path);
  if (!project.ok()) co_return Unexpected(std::move(project).error());
  ProjectChatsResponse response = std::move(project).value();
  if (!words.empty()) {
    std::erase_if(response.chats, [&](const ProjectChat& chat) { return !matches_words(chat, words); });
  }
  std::uint64_t total = response.chats.size();
  std::uint64_t start = std::min<std::uint64_t>(request.offset.value_or(0), total);
  std::uint64_t end = std::min(total, start + limit);
  response.chats = std::vector<ProjectChat>(response.chats.begin() + static_cast<std::ptrdiff_t>(start),
                                            response.chats.begin() + static_cast<std::ptrdiff_t>(end));
  response.total_matches = total;
  if (start + limit < total) {
    if (start + limit > std::numeric_limits<std::uint32_t>::max()) {
      co_return Unexpected(std::string("pagination offset exceeds u32"));
    }
    response.next_offset = static_cast<std::uint32_t>(start + limit);
  }
  co_return codec::write(response);
}

}  // namespace norvane::desktop::local_mcp
