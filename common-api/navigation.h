#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common-api/json_record.h"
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
  std::optional<json::Value> value;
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
json::Value to_json_value(const HistoryReadResponse& response);
json::Value to_json_value(const HistoryChild& child);
json::Value to_json_value(const HistoryMatch& match);

template <>
struct EnumNames<HistoryView> {
  static constexpr std::array names{std::pair{HistoryView::value, std::string_view("value")},
                                    std::pair{HistoryView::children, std::string_view("children")},
                                    std::pair{HistoryView::context, std::string_view("context")}};
};

template <>
struct RecordTable<HistoryReadRequest> {
  static constexpr std::string_view expectation = "struct HistoryReadRequest";
  static constexpr std::tuple fields{
      field<&HistoryReadRequest::path>("path"), field<&HistoryReadRequest::view>("view").or_default(),
      field<&HistoryReadRequest::cursor>("cursor"), field<&HistoryReadRequest::before>("before"),
      field<&HistoryReadRequest::after>("after")};
};

template <>
struct RecordTable<HistoryChild> {
  static constexpr std::string_view expectation = "struct HistoryChild";
  static constexpr std::tuple fields{field<&HistoryChild::path>("path"), field<&HistoryChild::type>("type")};
};

template <>
struct RecordTable<HistoryReadResponse> {
  static constexpr std::string_view expectation = "struct HistoryReadResponse";
  static constexpr std::tuple fields{field<&HistoryReadResponse::value>("value").omitted_when_absent(),
                                     field<&HistoryReadResponse::text>("text").omitted_when_absent(),
                                     field<&HistoryReadResponse::children>("children").omitted_when_absent(),
                                     field<&HistoryReadResponse::truncated>("truncated"),
                                     field<&HistoryReadResponse::next_cursor>("next_cursor")};
};

template <>
struct RecordTable<HistoryMatch> {
  static constexpr std::string_view expectation = "struct HistoryMatch";
  static constexpr std::tuple fields{field<&HistoryMatch::path>("path"), field<&HistoryMatch::excerpt>("excerpt"),
                                     field<&HistoryMatch::truncated>("truncated")};
};

template <>
struct RecordTable<HistoryNote> {
  static constexpr std::string_view expectation = "struct HistoryNote";
  static constexpr std::tuple fields{field<&HistoryNote::path>("path"), field<&HistoryNote::note>("note")};
};

template <>
struct RecordTable<HistorySearchRequest> {
  static constexpr std::string_view expectation = "struct HistorySearchRequest";
  static constexpr std::tuple fields{
      field<&HistorySearchRequest::query>("query"),       field<&HistorySearchRequest::path>("path"),
      field<&HistorySearchRequest::chats>("chats"),       field<&HistorySearchRequest::project_id>("project_id"),
      field<&HistorySearchRequest::limit>("limit"),       field<&HistorySearchRequest::cursor>("cursor"),
      field<&HistorySearchRequest::include_norvane>("include_norvane")};
};

template <>
struct RecordTable<HistorySearchResponse> {
  static constexpr std::string_view expectation = "struct HistorySearchResponse";
  static constexpr std::tuple fields{field<&HistorySearchResponse::results>("results"),
                                     field<&HistorySearchResponse::next_cursor>("next_cursor"),
                                     field<&HistorySearchResponse::scan_complete>("scan_complete"),
                                     field<&HistorySearchResponse::notes>("notes").or_default()};
};

}  // namespace norvane::common_api
