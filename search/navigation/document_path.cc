/*
 * Builds a document's history path from its search message as the chat path, a slash and the
 * message id, and requires the result to parse as an Address. It also re-reads a chat's bytes into
 * the normalized units that indexing produced, which validation compares against the index.
 */
#include "search/navigation/document_path.h"

#include "common-api/chat_path.h"
#include "search/local_search.h"
#include "search/navigation/address.h"
#include "search/search_chunks.h"

namespace norvane::search::navigation {

Result<std::string> document_path(const boost::uuids::uuid& user, const QuickwitDocument& document) {
  common_api::SearchMessage message = NORVANE_TRY(search_message(user, document));
  std::string path = common_api::history_chat_path(message.source, message.chat_id);
  path += '/';
  path += message.message_id.str();
  // find compares this path with a parsed address's base, so only a path that parses is handed
  // out.
  NORVANE_CHECK(Address::parse(path));
  return path;
}

Result<std::vector<NormalizedMessage>> normalized(const boost::uuids::uuid& user, common::parser::SourceKind source,
                                                  std::string_view bytes) {
  auto chat = parse_search_chunks(source, bytes);
  if (!chat) return Unexpected(chat.error().to_error());
  return normalize_messages(user, source, std::move(chat).value());
}

}  // namespace norvane::search::navigation
