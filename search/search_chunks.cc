/*
 * Feeds a saved chat's bytes to a search-mode ChatParser in fixed-size pieces. It stops with the
 * first push error, or otherwise returns what finish produces.
 */
#include "search/search_chunks.h"

#include <algorithm>

#include "common/parser/chat_parser.h"

namespace norvane::search {

Result<common::parser::ParsedChat, common::ParseError> parse_search_chunks(common::parser::SourceKind source,
                                                                           std::string_view bytes,
                                                                           std::size_t piece_bytes) {
  common::parser::ChatParser parser(source, common::parser::ParseMode::search);
  // A piece size of zero would never advance `at`, so it is raised to one byte.
  piece_bytes = std::max<std::size_t>(piece_bytes, 1);
  for (std::size_t at = 0; at < bytes.size(); at += piece_bytes) {
    auto pushed = parser.push(bytes.substr(at, piece_bytes));
    if (!pushed) return Unexpected(std::move(pushed).error());
  }
  return parser.finish();
}

}  // namespace norvane::search
