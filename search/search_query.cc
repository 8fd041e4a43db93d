/*
 * Builds Quickwit query text in three steps. text_query turns the words into phrase terms joined
 * by AND, and prefix_query escapes a value into a field prefix match. project_search_query
 * combines them into a message search, narrowed by chat key prefixes or a project id.
 */
#include "search/search_query.h"

#include "common/unicode.h"
#include "search/navigation/address.h"
#include "search/quickwit_client.h"

namespace norvane::search {

std::string text_query(std::string_view text) {
  std::string query;
  for (std::string_view word : common::split_white_space(text)) {
    if (!query.empty()) query += " AND ";
    query += "text:\"";
    // Backslashes are doubled before quotes get their escape, so the escape's own backslash stays
    // single: the word a\b gives text:"a\\b" and the word a"b gives text:"a\"b".
    std::string doubled;
    for (char c : word) {
      if (c == '\\') doubled += "\\\\";
      else doubled.push_back(c);
    }
    for (char c : doubled) {
      if (c == '"') query += "\\\"";
      else query.push_back(c);
    }
    query += '"';
  }
  return query;
}

std::string prefix_query(std::string_view field, std::string_view value) {
  // Each listed character gets one backslash in front; any other character, including a letter or
  // a slash, passes through unchanged.
  static constexpr std::string_view kEscaped = " !\"()*+:[]\\^`{~";
  std::string query(field);
  query += ':';
  for (char c : value) {
    if (kEscaped.find(c) != std::string_view::npos) query += '\\';
    query.push_back(c);
  }
  query += '*';
  return query;
}

Result<std::string> project_search_query(std::string_view text, std::span<const common_api::ChatRef> chats,
                                         const boost::uuids::uuid& user,
                                         const std::optional<common_api::ProjectId>& project_id) {
  if (common::is_blank(text)) return fail("query must not be empty");
  std::string query = "(" + text_query(text) + ") AND kind:message";
  std::string restrictions;
  for (const auto& chat : chats) {
    if (!restrictions.empty()) restrictions += " OR ";
    restrictions += prefix_query("raw_object_key", navigation::chat_key_prefix(user, chat.source, chat.chat_id));
  }
  if (project_id) {
    if (!restrictions.empty()) restrictions += " OR ";
    restrictions += project_id_query(project_id->str());
  }
  // Chats and the project are joined by OR, so a hit only has to lie in one of them. With neither
  // given, the search covers every message document.
  if (!restrictions.empty()) query += " AND (" + restrictions + ")";
  return query;
}

}  // namespace norvane::search
