#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common-api/online_records.h"
#include "common-api/project_id.h"

// Reads and searches of the stored chat history through history paths, shared by the local
// MCP server and the online service.
namespace norvane::common_api {

// What a read returns for a path.
enum class HistoryView {
  value,     // the value at the path
  children,  // the members of the value at the path
  context,   // the chunks around a chunk
};

struct HistoryReadRequest {
  std::string path;  // a complete history path, optionally "#" and a JSON Pointer
  HistoryView view = HistoryView::value;
  std::optional<std::string> cursor;
  // Chunks before and after, for the context view. Any count reads; the serving code limits it.
  std::optional<std::uint8_t> before;
  std::optional<std::uint8_t> after;
};

struct HistoryChild {
  std::string path;
  std::string type;  // for a member of a JSON record, the JSON type of its value
};

struct HistoryReadResponse {
  std::optional<common::json::Value> value;
  std::optional<std::string> text;  // raw text given in place of a JSON value
  std::optional<std::vector<HistoryChild>> children;
  bool truncated = false;
  std::optional<std::string> next_cursor;
};

struct HistoryMatch {
  std::string path;
  std::string excerpt;
  bool truncated = false;
};

struct HistoryNote {
  std::string path;
  std::string note;
};

// The body of the online history search. Its text is also hashed into the search cursor, so
// the same record always gives the same bytes.
struct HistorySearchRequest {
  std::string query;
  std::optional<std::string> path;  // a chat-level history path
  std::vector<ChatRef> chats;
  std::optional<ProjectId> project_id;
  std::optional<std::uint8_t> limit;
  std::optional<std::string> cursor;
  bool include_norvane = false;
};

struct HistorySearchResponse {
  std::vector<HistoryMatch> results;
  std::optional<std::string> next_cursor;
  bool scan_complete = false;
  std::vector<HistoryNote> notes;
};

// The MCP tools' results are JSON values whose objects hold their keys in ascending order.
common::json::Value to_json_value(const HistoryReadResponse& response);
common::json::Value to_json_value(const HistoryChild& child);
common::json::Value to_json_value(const HistoryMatch& match);

constexpr auto codec_schema(codec::Type<HistoryView>) {
  return codec::strings<HistoryView>({"value", "children", "context"});
}

constexpr auto codec_schema(codec::Type<HistoryReadRequest>) {
  using R = HistoryReadRequest;
  return codec::record<R>("struct HistoryReadRequest", codec::closed, codec::required("path", &R::path),
                          codec::defaulted("view", &R::view), codec::null_when_none("cursor", &R::cursor),
                          codec::null_when_none("before", &R::before), codec::null_when_none("after", &R::after));
}

constexpr auto codec_schema(codec::Type<HistoryChild>) {
  return codec::record<HistoryChild>("struct HistoryChild", codec::closed, codec::required("path", &HistoryChild::path),
                                     codec::required("type", &HistoryChild::type));
}

constexpr auto codec_schema(codec::Type<HistoryReadResponse>) {
  using R = HistoryReadResponse;
  return codec::record<R>("struct HistoryReadResponse", codec::closed, codec::omitted_when_none("value", &R::value),
                          codec::omitted_when_none("text", &R::text), codec::omitted_when_none("children", &R::children),
                          codec::required("truncated", &R::truncated), codec::null_when_none("next_cursor", &R::next_cursor));
}

constexpr auto codec_schema(codec::Type<HistoryMatch>) {
  using R = HistoryMatch;
  return codec::record<R>("struct HistoryMatch", codec::closed, codec::required("path", &R::path),
                          codec::required("excerpt", &R::excerpt), codec::required("truncated", &R::truncated));
}

constexpr auto codec_schema(codec::Type<HistoryNote>) {
  return codec::record<HistoryNote>("struct HistoryNote", codec::closed, codec::required("path", &HistoryNote::path),
                                    codec::required("note", &HistoryNote::note));
}

constexpr auto codec_schema(codec::Type<HistorySearchRequest>) {
  using R = HistorySearchRequest;
  return codec::record<R>("struct HistorySearchRequest", codec::closed, codec::required("query", &R::query),
                          codec::null_when_none("path", &R::path), codec::required("chats", &R::chats),
                          codec::null_when_none("project_id", &R::project_id), codec::null_when_none("limit", &R::limit),
                          codec::null_when_none("cursor", &R::cursor),
                          codec::required("include_norvane", &R::include_norvane));
}

constexpr auto codec_schema(codec::Type<HistorySearchResponse>) {
  using R = HistorySearchResponse;
  return codec::record<R>("struct HistorySearchResponse", codec::closed, codec::required("results", &R::results),
                          codec::null_when_none("next_cursor", &R::next_cursor),
                          codec::required("scan_complete", &R::scan_complete),
                          codec::omitted_when_empty("notes", &R::notes));
}

}  // namespace norvane::common_api
