/*
 * Declares the argument and result records of the local tools and binds each one to the codec
 * through a `codec_schema` overload, chosen by its `codec::Type` tag. Each overload pairs every
 * JSON key with a member pointer and with how the field is read and written. Every record is
 * marked `codec::closed`. The schema functions at the end publish the same shapes for the tool
 * declarations, and the property lists in tool_records.cc repeat these keys. A field added here
 * must therefore be added there too.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/codec/codec.h"
#include "common/codec/record.h"
#include "common-api/navigation.h"
#include "common-api/identifiers.h"
#include "common-api/online_records.h"
#include "common-api/source_kind.h"

// The arguments and results of the local MCP tools list_project_chats and restore_chat. The
// readers refuse unknown keys and wrong kinds with the messages the agents are shown.
namespace norvane::desktop::local_mcp {

namespace codec = common::codec;

struct ProjectRequest {
  std::string project_path;
  std::optional<std::string> title_query;
  // `std::uint8_t` caps the limit at 255, as the published schema states; nothing here narrows it
  // to 1 through 20.
  std::optional<std::uint8_t> limit;
  // Matching chats to skip in source-and-ID order; pass the `next_offset` from the previous page
  // with the same filter.
  std::optional<std::uint32_t> offset;
};

struct ProjectChat {
  std::string path;  // the chat's history path
  // Codex is only the value of a default-constructed record; the reader requires the key.
  common_api::SourceKind source = common_api::SourceKind::codex;
  common_api::ChatId chat_id;
  std::optional<std::string> title;
  std::optional<common_api::ChatId> parent_chat_id;
  std::optional<std::string> agent_path;
  std::optional<std::string> agent_nickname;
  bool present_on_this_mac = false;
  bool has_uploaded_revision = false;
};

struct ProjectChatsResponse {
  std::string project_id;
  std::vector<ProjectChat> chats;
  // Counts all matches for the project and title filter, not only this page's chats.
  std::uint64_t total_matches = 0;
  std::optional<std::uint32_t> next_offset;
};

struct RestoreRequest {
  common_api::SourceKind source = common_api::SourceKind::codex;
  common_api::ChatId chat_id;
  // When empty, `restore_chat` uses the remembered original path, else a fallback under home.
  // Either way the target must be absolute.
  std::optional<std::string> destination;
};

struct RestoreResponse {
  std::string path;
  // Size of the downloaded copy that `restore_chat` wrote.
  std::uint64_t bytes = 0;
  // Taken from the restore write's result.
  bool already_present = false;
};

// The arguments and result of search_project_history.
struct AgentSearchRequest {
  std::optional<std::string> project_path;
  std::string query;
  // A `/source/chat` scope within the search.
  std::optional<std::string> path;
  std::optional<std::uint8_t> limit;
  // An opaque value to be passed back from a previous response's `next_cursor`.
  std::optional<std::string> cursor;
  bool include_norvane = false;
};

struct AgentSearchResponse {
  std::vector<common_api::HistoryMatch> results;
  std::optional<std::string> next_cursor;
  // Published as a required key, so the agent always learns whether the scan finished.
  bool scan_complete = false;
};

// Only query is required. `include_norvane` is defaulted, so an absent key leaves the member's
// false.
constexpr auto codec_schema(codec::Type<AgentSearchRequest>) {
  using R = AgentSearchRequest;
  return codec::record<R>("struct AgentSearchRequest", codec::closed, codec::null_when_none("project_path", &R::project_path),
                          codec::required("query", &R::query), codec::null_when_none("path", &R::path),
                          codec::null_when_none("limit", &R::limit), codec::null_when_none("cursor", &R::cursor),
                          codec::defaulted("include_norvane", &R::include_norvane));
}

constexpr auto codec_schema(codec::Type<AgentSearchResponse>) {
  using R = AgentSearchResponse;
  return codec::record<R>("struct AgentSearchResponse", codec::closed, codec::required("results", &R::results),
                          codec::null_when_none("next_cursor", &R::next_cursor),
                          codec::required("scan_complete", &R::scan_complete));
}

// `project_path` is the one required key, so an empty argument object is refused.
constexpr auto codec_schema(codec::Type<ProjectRequest>) {
  using R = ProjectRequest;
  return codec::record<R>("struct ProjectRequest", codec::closed, codec::required("project_path", &R::project_path),
                          codec::null_when_none("title_query", &R::title_query), codec::null_when_none("limit", &R::limit),
                          codec::null_when_none("offset", &R::offset));
}

constexpr auto codec_schema(codec::Type<ProjectChat>) {
  using R = ProjectChat;
  // The optional ProjectChat fields use `null_when_none`, each matching a `std::optional` member.
  return codec::record<R>("struct ProjectChat", codec::closed, codec::required("path", &R::path),
                          codec::required("source", &R::source), codec::required("chat_id", &R::chat_id),
                          codec::null_when_none("title", &R::title), codec::null_when_none("parent_chat_id", &R::parent_chat_id),
                          codec::null_when_none("agent_path", &R::agent_path),
                          codec::null_when_none("agent_nickname", &R::agent_nickname),
                          codec::required("present_on_this_mac", &R::present_on_this_mac),
                          codec::required("has_uploaded_revision", &R::has_uploaded_revision));
}

constexpr auto codec_schema(codec::Type<ProjectChatsResponse>) {
  using R = ProjectChatsResponse;
  return codec::record<R>("struct ProjectChatsResponse", codec::closed, codec::required("project_id", &R::project_id),
                          codec::required("chats", &R::chats), codec::required("total_matches", &R::total_matches),
                          codec::null_when_none("next_offset", &R::next_offset));
}

constexpr auto codec_schema(codec::Type<RestoreRequest>) {
  using R = RestoreRequest;
  // `source` and `chat_id` are required; `destination` is optional.
  return codec::record<R>("struct RestoreRequest", codec::closed, codec::required("source", &R::source),
                          codec::required("chat_id", &R::chat_id), codec::null_when_none("destination", &R::destination));
}

constexpr auto codec_schema(codec::Type<RestoreResponse>) {
  using R = RestoreResponse;
  // All three fields are required, as the published response schema lists them.
  return codec::record<R>("struct RestoreResponse", codec::closed, codec::required("path", &R::path),
                          codec::required("bytes", &R::bytes), codec::required("already_present", &R::already_present));
}

// The tools' published JSON Schemas (2020-12). Input schemas keep the integer widths as
// "format"; output schemas leave it out.
common::json::Value project_request_schema();
// Shares the ProjectChat and identifier definitions under `$defs`.
common::json::Value project_chats_response_schema();
common::json::Value restore_request_schema();
common::json::Value restore_response_schema();
// The schemas of search_project_history.
common::json::Value agent_search_request_schema();
common::json::Value agent_search_response_schema();
// get_message_context publishes the history read records.
common::json::Value history_read_request_tool_schema();
// Publishes the "value" property as the empty schema rather than the boolean `true`.
common::json::Value history_read_response_tool_schema();

}  // namespace norvane::desktop::local_mcp
