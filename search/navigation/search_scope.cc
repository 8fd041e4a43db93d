#include "search/navigation/search_scope.h"

#include <algorithm>
#include <span>

#include "search/navigation/address.h"
#include "search/quickwit_client.h"
#include "search/search_query.h"

namespace norvane::search::navigation {

Result<std::string> search_scope(const boost::uuids::uuid& user, const common_api::HistorySearchRequest& request,
                                 std::uint64_t batch) {
  const std::size_t total = request.chats.size();
  // Batches past the end are empty; the comparison keeps the product from overflowing.
  const std::size_t first = batch > total / kSearchBatchChats ? total : static_cast<std::size_t>(batch) * kSearchBatchChats;
  const std::size_t begin = std::min(first, total);
  const std::size_t end = std::min(total, begin + kSearchBatchChats);
  std::span<const common_api::ChatRef> chats(request.chats.data() + begin, end - begin);
  const std::optional<common_api::ProjectId> no_project;
  std::string query =
      NORVANE_TRY(project_search_query(request.query, chats, user, batch == 0 ? request.project_id : no_project));
  if (batch > 0 && request.project_id) {
    query = "(" + query + ") AND NOT (" + project_id_query(request.project_id->str()) + ")";
  }
  if (request.path) {
    std::string_view path = *request.path;
    const std::size_t second = path.find('/', 1);
    if (path.empty() || path.front() != '/' || second == std::string_view::npos ||
        path.find('/', second + 1) != std::string_view::npos) {
      return fail("search path must be /source/chat");
    }
    const auto source = NORVANE_TRY(parse_source_piece(path.substr(1, second - 1)));
    const auto chat = NORVANE_TRY(parse_chat_piece(path.substr(second + 1)));
    query = "(" + query + ") AND (" + prefix_query("raw_object_key", chat_key_prefix(user, source, chat)) + ")";
  }
  return query;
}

}  // namespace norvane::search::navigation
