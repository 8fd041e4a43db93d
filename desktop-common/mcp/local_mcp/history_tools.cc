// The history tools of the local MCP server: search_project_history and get_message_context.

#include <spdlog/spdlog.h>

#include <algorithm>

#include "async/time.h"
#include "common/unicode.h"
#include "desktop-common/history/panel_history_search.h"
#include "desktop-common/mcp/local_mcp/combined_cursor.h"
#include "desktop-common/mcp/local_mcp/local_mcp.h"
#include "search/navigation/address.h"
#include "search/navigation/cursor.h"
#include "search/navigation/document_path.h"
#include "search/navigation/excerpt.h"
#include "search/navigation/own_history.h"
#include "search/navigation/search_scope.h"

namespace norvane::desktop::local_mcp {

namespace {

namespace nav = search::navigation;
using common_api::HistoryMatch;
using common_api::HistorySearchRequest;

constexpr std::uint64_t kEngineHits = 40;
constexpr std::chrono::seconds kRemoteSearchTimeout{10};

// One page of the local half; moves the combined cursor's local part on.
class LocalHalf {
 public:
  LocalHalf(const LocalIndex& index, const HistorySearchRequest& request, std::size_t limit)
      : index_(index), request_(request), limit_(limit) {}

  // Fails with the failure's own message (the caller words it).
  boost::asio::awaitable<Result<void>> page(CombinedCursor& cursor, std::vector<HistoryMatch>& matches) const {
    using Out = Result<void>;
    if (auto ready = index_.require_ready(); !ready) co_return Out(Unexpected(ready.error()));
    if (common::is_blank(request_.query)) co_return fail("query must not be empty");
    const nav::SearchBindingValues values{request_.query, &request_.chats, &request_.project_id, &request_.path,
                                          request_.include_norvane, limit_};
    const std::string binding = nav::search_binding(index_.user_id(), values);
    std::uint64_t offset = 0;
    std::uint64_t batch = 0;
    if (cursor.local) {
      auto position = read_position(*cursor.local, binding);
      if (!position) co_return Out(Unexpected(std::move(position).error()));
      std::tie(offset, batch) = *position;
    }
    const std::uint64_t batches =
        std::max<std::uint64_t>(1, (request_.chats.size() + nav::kSearchBatchChats - 1) / nav::kSearchBatchChats);
    if (batch >= batches) co_return fail("invalid search batch cursor");
    auto query = nav::search_scope(index_.user_id(), request_, batch);
    if (!query) co_return Out(Unexpected(std::move(query).error()));
    auto found = co_await index_.quickwit().search_if_index_exists(search::user_index_id(index_.user_id()),
                                                                   std::move(query).value(), kEngineHits, offset);
    if (!found) co_return Out(Unexpected(std::move(found).error()));
    if (!found->has_value()) {
      cursor.local.reset();
      cursor.local_done = true;
      co_return Out();
    }
    const search::QuickwitSearchResponse& hits = **found;

    std::uint64_t consumed = 0;
    nav::HidingScan hiding(hits.hits);
    for (const search::QuickwitDocument& hit : hits.hits) {
      if (matches.size() >= limit_) break;
      auto path = nav::document_path(index_.user_id(), hit);
      if (!path) co_return Out(Unexpected(std::move(path).error()));
      ++consumed;
      if (!request_.include_norvane) {
        auto address = nav::Address::parse(*path);
        if (!address) co_return Out(Unexpected(std::move(address).error()));
        auto own = co_await nav::is_history(index_, address->source, hit, hiding);
        if (!own) co_return Out(Unexpected(std::move(own).error().error));
        if (*own) continue;
      }
      nav::Excerpt excerpt = nav::excerpt(hit.text, request_.query);
      matches.push_back(HistoryMatch{std::move(path).value(), std::move(excerpt.text), excerpt.truncated});
    }

    const std::uint64_t next = offset + consumed;
    if (next < hits.num_hits) {
      if (consumed == 0) co_return fail("search returned no progress");
      cursor.local = nav::write_cursor(nav::Cursor{1, binding, next, std::nullopt, nav::CursorBatch{batch}});
    } else if (batch + 1 < batches) {
      cursor.local = nav::write_cursor(nav::Cursor{1, binding, 0, std::nullopt, nav::CursorBatch{batch + 1}});
    } else {
      cursor.local.reset();
      cursor.local_done = true;
    }
    co_return Out();
  }

 private:
  // The offset and batch of a local cursor issued for `binding`.
  static Result<std::pair<std::uint64_t, std::uint64_t>> read_position(const std::string& text,
                                                                       const std::string& binding) {
    if (text.size() > nav::kMaxCursorBytes) return fail("invalid cursor");
    auto read = nav::read_cursor(text);
    if (!read) return Unexpected(Error("invalid cursor", std::move(read).error()));
    if (read->version != 1 || read->binding != binding) return fail("cursor belongs to a different request");
    if (read->offset > nav::kMaxCursorOffset) return fail("cursor exceeds navigation limit");
    return std::pair<std::uint64_t, std::uint64_t>(read->offset, read->batch.value);
  }

  const LocalIndex& index_;
  const HistorySearchRequest& request_;
  std::size_t limit_;
};

// The online matches the local index does not hold; the others were shown by the local half.
boost::asio::awaitable<Result<std::vector<HistoryMatch>, std::string>> not_held_locally(
    const LocalIndex& index, std::vector<HistoryMatch> matches) {
  using Out = Result<std::vector<HistoryMatch>, std::string>;
  std::vector<HistoryMatch> kept;
  for (HistoryMatch& match : matches) {
    auto address = nav::Address::parse(match.path);
    if (!address) co_return Out(Unexpected("Local history lookup failed: " + address.error().message()));
    auto held = co_await index.history_contains(*address);
    if (!held) co_return Out(Unexpected("Local history lookup failed: " + held.error().message()));
    if (!*held) kept.push_back(std::move(match));
  }
  co_return kept;
}

}  // namespace

boost::asio::awaitable<ToolOutcome> LocalMcp::search_project_history(AgentSearchRequest request) const {
  auto response = co_await search_paths(std::move(request));
  if (!response) co_return Unexpected(std::move(response).error());
  co_return codec::write(*response);
}

boost::asio::awaitable<Result<AgentSearchResponse, std::string>> LocalMcp::search_paths(
    AgentSearchRequest arguments) const {
  using Out = Result<AgentSearchResponse, std::string>;
  const std::uint64_t limit = arguments.limit.value_or(10);
  if (limit < 1 || limit > 20) co_return Out(Unexpected(std::string("limit must be between 1 and 20")));

  HistorySearchRequest request;
  request.query = std::move(arguments.query);
  request.path = std::move(arguments.path);
  request.limit = static_cast<std::uint8_t>(limit);
  request.include_norvane = arguments.include_norvane;
  if (arguments.project_path) {
    auto project = project_chats(*arguments.project_path);
    if (!project) co_return Out(Unexpected(std::move(project).error()));
    auto id = common_api::ProjectId::from_str(project->project_id);
    if (!id) co_return Out(Unexpected("Invalid project: " + std::string(id.error().message())));
    request.project_id = std::move(id).value();
    for (const ProjectChat& chat : project->chats) request.chats.push_back(common_api::ChatRef{chat.source, chat.chat_id});
  }
  auto combined = CombinedCursor::for_request(request, arguments.cursor);
  if (!combined) co_return Out(Unexpected(std::move(combined).error()));
  CombinedCursor cursor = std::move(combined).value();

  auto [client, base_index] = services();
  std::optional<LocalIndex> index;
  if (base_index) {
    auto resolved = co_await base_index->for_client(*client, state_path());
    if (!resolved) co_return Out(Unexpected("Local history failed: " + resolved.error().message()));
    index = std::move(resolved).value();
  }

  AgentSearchResponse response;
  if (!cursor.local_done) {
    if (!index) {
      cursor.local_done = true;
    } else {
      auto paged = co_await LocalHalf(*index, request, limit).page(cursor, response.results);
      if (!paged) co_return Out(Unexpected("Local search failed: " + paged.error().message()));
    }
  }

  if (cursor.local_done && !cursor.remote_done && response.results.empty()) {
    HistorySearchRequest remote = request;
    remote.cursor = cursor.remote;
    auto answer = co_await until_deadline(std::chrono::steady_clock::now() + kRemoteSearchTimeout,
                                          client->history_search(std::move(remote)));
    auto give_up = [&] {
      cursor.remote.reset();
      cursor.remote_done = true;
    };
    if (!answer) {
      if (!index) co_return Out(Unexpected(std::string("Remote search timed out; retry.")));
      give_up();
    } else if (!*answer) {
      const DesktopError& error = answer->error();
      if (!index || !remote_notice_for(error)) co_return Out(Unexpected(tool_error(error)));
      give_up();
    } else {
      common_api::HistorySearchResponse& found = **answer;
      if (index) {
        auto kept = co_await not_held_locally(*index, std::move(found.results));
        if (!kept) co_return Out(Unexpected(std::move(kept).error()));
        response.results = std::move(kept).value();
      } else {
        response.results = std::move(found.results);
      }
      cursor.remote = std::move(found.next_cursor);
      cursor.remote_done = found.scan_complete;
    }
  }

  response.scan_complete = cursor.local_done && cursor.remote_done;
  if (!response.scan_complete) response.next_cursor = cursor.text();
  co_return response;
}

boost::asio::awaitable<ToolOutcome> LocalMcp::get_message_context(common_api::HistoryReadRequest request) const {
  auto [client, base_index] = services();
  if (base_index) {
    auto resolved = co_await base_index->for_client(*client, state_path());
    if (!resolved) co_return Unexpected("Local history failed: " + resolved.error().chain());
    const LocalIndex& index = *resolved;
    std::vector<LocalIndex> sources{index};
    if (!index.is_guest()) sources.push_back(index.with_owner(common_api::Uuid{}));
    for (const LocalIndex& source : sources) {
      auto read = co_await source.read_available_revision(request);
      if (!read) co_return Unexpected("Local history read failed: " + read.error().error.chain());
      if (read->has_value()) co_return common_api::to_json_value(**read);
    }
  }
  auto online = co_await client->history_read(std::move(request));
  if (!online) co_return Unexpected(tool_error(online.error()));
  co_return common_api::to_json_value(*online);
}

}  // namespace norvane::desktop::local_mcp
