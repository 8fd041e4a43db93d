// The local index as the history's reader: message search, and history reads answered from the
// chats' original files on this machine.

#include <boost/asio/thread_pool.hpp>

#include <memory>
#include <mutex>
#include <variant>

#include "async/runtime.h"
#include "desktop-common/account/norvane_client.h"
#include "desktop-common/local_index/local_index.h"
#include "desktop-common/local_index/local_index_shared.h"
#include "search/navigation/file_range_reader.h"
#include "search/navigation/history_read.h"

namespace norvane::desktop {

namespace fs = std::filesystem;
namespace nav = search::navigation;

namespace {

constexpr std::size_t kTranscriptThreads = 2;

// The pool lives in the tables every copy shares, so all copies of the index use the same two
// threads. The lock makes sure that, if two copies read a transcript at the same time on first
// use, only one pool is created.
boost::asio::thread_pool& transcript_pool(LocalIndex::Shared& shared) {
  std::lock_guard lock(shared.transcript_pool_mutex);
  if (!shared.transcript_pool) shared.transcript_pool = std::make_unique<boost::asio::thread_pool>(kTranscriptThreads);
  return *shared.transcript_pool;
}

}  // namespace

// The owner is picked by `owner_for` from the cached session, the client's origin and the state
// file. The copy comes from `with_owner`, so it shares the tables, and only the copy gets
// `state_path_`. An error from `known_account` is turned into a plain `Error` before it is
// returned.
boost::asio::awaitable<Result<LocalIndex>> LocalIndex::for_client(const NorvaneClient& client,
                                                                  const fs::path& state_path) const {
  auto known = co_await client.known_account();
  if (!known) co_return Unexpected(known.error().to_error());
  auto owner = owner_for(*known, client.api_origin().text(), state_path);
  if (!owner) co_return Unexpected(std::move(owner).error());
  LocalIndex copy = with_owner(*owner);
  copy.state_path_ = state_path;
  co_return copy;
}

boost::asio::awaitable<Result<search::FoundMessages, search::SearchError>> LocalIndex::search_request(
    common_api::SearchChatsRequest request) const {
  // A guest whose history has not been imported yet gets the readiness error, wrapped as a
  // `SearchError`. No request reaches the node in that case.
  if (auto ready = require_ready(); !ready) co_return Unexpected(search::SearchError(ready.error()));
  auto found = co_await search::search_documents(client_, search_user_, std::move(request));
  // The client's search watch (see on_search_failure) has seen an index gone and the engine's
  // failures; a search that fails on what the engine answered is looked at again the same way.
  if (!found && std::holds_alternative<search::SearchError::Failed>(found.error().variant())) {
    // Only the `Failed` variant reports trouble. The index id comes from `search_user_`, so the
    // watch knows which owner's index to check again.
    search_went_wrong(*shared_, search::user_index_id(search_user_), search::QuickwitClient::SearchTrouble::failed);
  }
  co_return found;
}

boost::asio::awaitable<Result<bool>> LocalIndex::history_contains(const nav::Address& address) const {
  // `find` returns an optional hit. A lookup error is passed on, while a miss gives false.
  auto found = co_await nav::find(client_, search_user_, address);
  if (!found) co_return Unexpected(std::move(found).error());
  co_return found->has_value();
}

boost::asio::awaitable<Result<std::unique_ptr<nav::TranscriptReader>, nav::NavigationError>> LocalIndex::open(
    std::string raw_object_key, std::uint64_t start, std::optional<std::uint64_t> end) const {
  using Out = Result<std::unique_ptr<nav::TranscriptReader>, nav::NavigationError>;
  // An unknown chat or a missing file fails here, before any blocking work is sent to the pool.
  auto path = current_original(raw_object_key);
  if (!path) co_return Out(Unexpected(std::move(path).error()));
  boost::asio::thread_pool& pool = transcript_pool(*shared_);
  // A named task: g++ 12 destroys a temporary lambda of a co_await expression twice.
  auto opening = [file = path->string()] { return nav::open_transcript_file(file); };
  // The result has two layers: the outer one says whether the pool task ran, and the inner one
  // holds the outcome of opening the file.
  auto opened = co_await async::spawn_blocking(pool, std::move(opening));
  if (!opened.ok()) co_return Out(Unexpected(nav::NavigationError(opened.error())));
  Result<async::UniqueFd>& file = opened.value();
  if (!file) co_return Out(Unexpected(nav::NavigationError(std::move(file).error())));
  // The range is checked only after the file opened. A start of 10 with an end of 5 is refused,
  // while an equal start and end passes.
  if (end && *end < start) co_return Out(Unexpected(nav::NavigationError(Error("invalid transcript range"))));
  auto shared_file = std::make_shared<async::UniqueFd>(std::move(file).value());
  co_return std::unique_ptr<nav::TranscriptReader>(
      std::make_unique<nav::FileRangeReader>(std::move(shared_file), pool, start, end));
}

// This only checks that the catalogs still name an existing original. The file is not opened.
boost::asio::awaitable<Result<void, nav::NavigationError>> LocalIndex::check_current(std::string raw_object_key) const {
  auto path = current_original(raw_object_key);
  if (!path) co_return Result<void, nav::NavigationError>(Unexpected(std::move(path).error()));
  co_return Result<void, nav::NavigationError>();
}

boost::asio::awaitable<Result<std::optional<common_api::HistoryReadResponse>, nav::NavigationError>>
LocalIndex::read_available_revision(common_api::HistoryReadRequest request) const {
  // `nav::read` calls back into this store's `open` and `check_current`. Only
  // `RevisionUnavailable` becomes an empty answer; every other navigation error is passed on
  // unchanged.
  auto read = co_await nav::read(*this, std::move(request));
  if (!read && read.error().is_revision_unavailable()) co_return std::optional<common_api::HistoryReadResponse>();
  co_return read;
}

}  // namespace norvane::desktop
