// The page requests and the page-query task: debounced, cancellable searches whose answers are
// installed only while they still answer the newest request.
#include <chrono>
#include <filesystem>
#include <map>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "async/runtime.h"
#include "async/time.h"
#include "common/unicode.h"
#include "desktop-common/discovery/git_identity.h"
#include "desktop-common/store/application_store.h"

namespace norvane::desktop {

using common_api::SearchMessage;

namespace asio = boost::asio;

namespace {

// The result limit passed to the history search on every text search of the chats page.
constexpr std::size_t kSearchLimit = 20;

// Both request methods check this before changing the store; the query is measured in bytes, not
// characters.
bool within_bounds(std::uint64_t number, const std::string& query) {
  return number <= kMaxPageNumber && query.size() <= kMaxQueryBytes;
}

// Returned by the request methods when a bound is exceeded; the store is then left untouched.
DesktopError too_large() { return DesktopError::invalid_state("Page or search text is too large"); }

// Two absent paths are equal and an absent path never equals a present one; present paths are
// compared element by element rather than as raw strings.
bool same_path(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  std::filesystem::path x(*a);
  std::filesystem::path y(*b);
  return std::equal(x.begin(), x.end(), y.begin(), y.end());
}

// Wrapping the result lets the group report an empty optional for a body it cancelled, so
// unless_woken can tell a dropped body from a finished one.
template <typename T>
asio::awaitable<std::optional<T>> as_optional(asio::awaitable<T> body) {
  co_return co_await std::move(body);
}

// Runs `body` unless `wakeup` is woken first, in which case `body` is dropped where it waits
// and nothing is returned. A wake-up consumed in the same turn as the body's end is given back.
// Once the wake-up has won, whatever the body returns is dropped too: a search reports its
// cancellation as an ordinary failure, which must not reach the page.
template <typename T>
asio::awaitable<std::optional<T>> unless_woken(asio::awaitable<T> body, async::Notify wakeup) {
  namespace ex = asio::experimental;
  auto executor = co_await asio::this_coro::executor;
  auto body_op = asio::co_spawn(executor, as_optional(std::move(body)), asio::deferred);
  auto wake_op = asio::co_spawn(executor, wakeup.notified(), asio::deferred);
  auto group = ex::make_parallel_group(std::move(body_op), std::move(wake_op));
  // order[0] is 0 when the body finished first and 1 when the wake-up did; wait_for_one cancels
  // whichever is still pending.
  auto [order, body_error, value, wake_error] = co_await group.async_wait(ex::wait_for_one(), asio::use_awaitable);
  if (order[0] == 0 && !body_error && value) {
    // A wake operation that ended without error consumed a notification, so it is handed back for
    // the query loop to see the newer request.
    if (!wake_error) wakeup.notify_one();
    co_return std::move(*value);
  }
  // A body that failed by throwing passes its exception on; a body that lost the race is ignored
  // here.
  if (order[0] == 0 && body_error) std::rethrow_exception(body_error);
  co_return std::nullopt;
}

// Waits `duration` on `sleep`: true once it has passed, false when `wakeup` is woken first (or
// in the same turn, so a newer request always wins).
asio::awaitable<bool> quiet_for(const QuerySleep& sleep, std::chrono::steady_clock::duration duration,
                                async::Notify wakeup) {
  namespace ex = asio::experimental;
  auto executor = co_await asio::this_coro::executor;
  auto wake_op = asio::co_spawn(executor, wakeup.notified(), asio::deferred);
  auto sleep_op = asio::co_spawn(executor, sleep(duration), asio::deferred);
  auto group = ex::make_parallel_group(std::move(wake_op), std::move(sleep_op));
  // The wake operation is first in the group, so index 0 means the wake-up won.
  auto [order, wake_error, sleep_error] = co_await group.async_wait(ex::wait_for_one(), asio::use_awaitable);
  // A wake-up that completed at all, first or in the same turn as the sleep, makes the debounce
  // fail; the caller re-notifies.
  if (!wake_error) co_return false;
  // The wake-up ended first with an error, so it cannot count as a newer request.
  if (order[0] == 0) std::rethrow_exception(wake_error);
  if (sleep_error) std::rethrow_exception(sleep_error);
  // The sleep ran out and the wake-up was cancelled without consuming a notification.
  co_return true;
}

// Searches the history for the chats page's text and resolves both pages.
asio::awaitable<Result<QueryResult, std::string>> resolve_search(QueryInput input,
                                                                 std::shared_ptr<HistorySearch> history) {
  // The scope is taken from `input` before anything is moved, since `input` is still needed to
  // resolve the pages below.
  HistorySearchScope scope = input.search_scope();
  std::string text = input.chat.query;
  auto found = co_await history->search(std::move(text), std::move(scope), kSearchLimit);
  // The error text reaches fail_query, which records it on the pages whose requests are still
  // current.
  if (!found.ok()) co_return Unexpected(std::move(found).error());
  // Both pages are resolved from the catalog copy first; the search fields are then overwritten
  // with the hits.
  QueryResult result = input.resolve();
  HistorySearchOutcome& outcome = *found;
  if (outcome.local_notice) result.search_notices.push_back(SearchNotice::local_index(*outcome.local_notice));
  if (outcome.remote_notice) result.search_notices.push_back(SearchNotice::remote_unavailable(*outcome.remote_notice));
  // The rows of the found chats, looked up in the shown catalog.
  CatalogMap found_rows;
  for (const SearchMessage& message : outcome.messages) {
    std::string key = catalog_key(message.source, message.chat_id.str());
    // Only messages whose chat is in the catalog copy get a row, and several hits in one chat
    // share a single entry.
    if (auto row = input.catalog.find(key)) found_rows.insert_or_assign(key, std::move(*row));
  }
  result.search_results = chat_search_rows(std::move(outcome.messages), found_rows);
  // The page's count is what it shows: the message hits, not the chats whose titles hold the text.
  result.chat_total = result.search_results.size();
  // The reported total never falls below the rows shown: with outcome.total 5 and 7 rows it is 7.
  result.search_total = std::max<std::uint64_t>(outcome.total, result.search_results.size());
  co_return result;
}

}  // namespace

// Holds the two background loops; each keeps its own ApplicationStore handle and runs until it
// throws or is cancelled.
struct PageQueryLoops {
  static asio::awaitable<void> query_loop(ApplicationStore store, asio::thread_pool* pool,
                                          std::shared_ptr<HistorySearch> history, QuerySleep sleep) {
    // The request methods notify this same Notify through shared_, which is how a new request
    // reaches the loop.
    async::Notify wakeup = store.shared_->query_wakeup;
    for (;;) {
      co_await wakeup.notified();
      // The input pins the request ids, the catalog revision and the account generation, so
      // complete_query and fail_query can tell a stale answer.
      QueryInput input = store.query_input();
      // A blank chat query needs no history search, so it is resolved at once on the pool, without
      // the debounce.
      if (common::is_blank(input.chat.query)) {
        auto resolve = [input] { return input.resolve(); };
        auto outcome = co_await async::spawn_blocking(*pool, std::move(resolve));
        if (outcome.ok()) {
          store.complete_query(std::move(outcome).value());
        } else {
          store.fail_query(input, outcome.error().chain());
        }
        continue;
      }
      // A text query waits kQueryDebounce first, so a burst of keystrokes costs one search.
      if (!co_await quiet_for(sleep, kQueryDebounce, wakeup)) {
        wakeup.notify_one();  // a newer request: start the wait again
        continue;
      }
      // The search runs against the same input whose ids will be checked when its answer is
      // installed.
      auto search = resolve_search(input, history);
      auto searched = co_await unless_woken(std::move(search), wakeup);
      if (!searched) {
        // The search was dropped for a newer request; the notification is restored so the next
        // iteration reads the newer input.
        wakeup.notify_one();
        continue;
      }
      if (searched->ok()) {
        store.complete_query(std::move(*searched).value());
      } else {
        store.fail_query(input, std::move(*searched).error());
      }
    }
  }

  // Refreshes the revision info of the selected chat and of the chats shown, whenever a selection
  // or a completed query wakes it.
  static asio::awaitable<void> metadata_loop(ApplicationStore store, asio::thread_pool* pool) {
    async::Notify wakeup = store.shared_->metadata_wakeup;
    for (;;) {
      co_await wakeup.notified();
      std::shared_ptr<const AppSnapshot> shown = store.snapshot();
      // The selected chat comes first; it may appear again among the shown chats.
      std::vector<std::pair<std::string, std::optional<std::string>>> rows;
      if (shown->selected_chat) rows.emplace_back(shown->selected_chat->id, shown->selected_chat->project_path);
      for (const ChatEntry& chat : shown->chats) rows.emplace_back(chat.id, chat.project_path);
      // The rows are copied into the lambda because they are moved into resolve_metadata_pass
      // afterwards. Each distinct path, the absent one included, is looked up once, and revisions
      // stay index-aligned with rows.
      auto lookup = [rows] {
        std::map<std::optional<std::string>, RevisionInfo> known;
        std::vector<RevisionInfo> revisions;
        for (const auto& [key, path] : rows) {
          auto it = known.find(path);
          if (it == known.end()) {
            std::optional<std::filesystem::path> dir;
            if (path) dir = std::filesystem::path(*path);
            it = known.emplace(path, revision_info(dir)).first;
          }
          revisions.push_back(it->second);
        }
        return revisions;
      };
      auto outcome = co_await async::spawn_blocking(*pool, std::move(lookup));
      // A failed lookup drops the pass; the next wake-up runs a full pass again.
      if (!outcome.ok()) continue;
      store.resolve_metadata_pass(std::move(rows), std::move(outcome).value());
    }
  }

  static asio::awaitable<void> run(ApplicationStore store, asio::thread_pool* pool,
                                   std::shared_ptr<HistorySearch> history, QuerySleep sleep) {
    namespace ex = asio::experimental;
    // Notified before the loops start, so the first pass answers the requests already in the
    // store.
    store.wake_queries();  // the first pass answers whatever is asked now
    auto executor = co_await asio::this_coro::executor;
    auto queries = asio::co_spawn(executor, query_loop(store, pool, std::move(history), std::move(sleep)), asio::deferred);
    auto metadata = asio::co_spawn(executor, metadata_loop(store, pool), asio::deferred);
    auto group = ex::make_parallel_group(std::move(queries), std::move(metadata));
    // Neither loop returns normally, so this completes once one of them throws, and the other is
    // then cancelled.
    auto [order, query_error, metadata_error] = co_await group.async_wait(ex::wait_for_one_error(), asio::use_awaitable);
    (void)order;
    if (query_error) std::rethrow_exception(query_error);
    if (metadata_error) std::rethrow_exception(metadata_error);
  }
};

// Each request gets the previous id plus one (4 becomes 5), and the old results are cleared, so an
// answer still computed for id 4 is discarded on arrival.
DesktopStatus ApplicationStore::request_chat_page_scoped(std::uint64_t number, std::string query, ChatFilter filter,
                                                         std::optional<std::string> project_id,
                                                         std::optional<std::string> worktree_path) {
  if (!within_bounds(number, query)) return Unexpected(too_large());
  commit([&](StoreData& data) {
    std::uint64_t id = data.chat_request.request_id + 1;
    data.chat_request = PageRequest{std::move(query), std::move(project_id), std::move(worktree_path), number,
                                    kPageSize, id, filter};
    data.chat_results.reset();
  });
  // The wake-up comes after the commit, so the loop reads the new request.
  wake_queries();
  return {};
}

DesktopStatus ApplicationStore::request_project_page(std::uint64_t number, std::string query) {
  if (!within_bounds(number, query)) return Unexpected(too_large());
  commit([&](StoreData& data) {
    std::uint64_t id = data.project_request.request_id + 1;
    // A project request has no project or worktree scope and always uses the filter all.
    data.project_request = PageRequest{std::move(query), std::nullopt, std::nullopt, number, kPageSize, id,
                                       ChatFilter::all};
    data.project_results.reset();
  });
  wake_queries();
  return {};
}

// Only the page number changes here; no id is assigned and no query is woken.
DesktopStatus ApplicationStore::set_related_page(std::uint64_t number) {
  if (number > kMaxPageNumber) return Unexpected(too_large());
  commit([&](StoreData& data) { data.related_page = number; });
  return {};
}

void ApplicationStore::select_chat(const std::string& id) {
  commit([&](StoreData& data) {
    // An id counts as known if the catalog holds it or the current chat search results list it;
    // otherwise the selection is cleared.
    bool known = data.entries.contains(id);
    if (!known && data.chat_results) {
      for (const ChatSearchResult& result : data.chat_results->search_results) {
        if (result.chat.id == id) {
          known = true;
          break;
        }
      }
    }
    data.selected_chat = known ? std::optional<std::string>(id) : std::nullopt;
    // A new selection always starts its related chats at page 0.
    data.related_page = 0;
  });
  // The selected chat's revision info is looked up on the next metadata pass.
  shared_->metadata_wakeup.notify_one();
}

async::Task<void> ApplicationStore::start_queries(const asio::any_io_executor& executor, asio::thread_pool& pool,
                                                  std::shared_ptr<HistorySearch> history, QuerySleep sleep) {
  // With no sleep given, the debounce waits on the real clock.
  if (!sleep) sleep = async::sleep_for;
  // The pool is held by pointer, so it must outlive the returned task.
  return async::spawn(executor, PageQueryLoops::run(*this, &pool, std::move(history), std::move(sleep)));
}

CatalogView ApplicationStore::catalog_view() const {
  return read([](const StoreData& data) { return CatalogView(data); });
}

QueryInput ApplicationStore::query_input() const {
  return read([](const StoreData& data) {
    return QueryInput{data.chat_request, data.project_request, CatalogView(data), data.catalog_revision,
                      data.account_generation};
  });
}

void ApplicationStore::complete_query(QueryResult result) {
  commit([&](StoreData& data) {
    const QueryInput& input = result.input;
    // If the catalog or account changed since the input was taken, nothing in the answer is
    // installed and a fresh pass is woken.
    if (data.catalog_revision != input.catalog_revision || data.account_generation != input.account_generation) {
      wake_queries();
      return;
    }
    std::uint64_t chat_id = data.chat_request.request_id;
    std::uint64_t project_id = data.project_request.request_id;
    // A page whose request moved on is left unanswered while the other page is still installed.
    // With chat id 5 matching but project id 2 against current 3, only the chat results are
    // stored, and a new pass answers project request 3.
    if (chat_id != input.chat.request_id || project_id != input.project.request_id) wake_queries();
    if (chat_id == input.chat.request_id) {
      data.chat_results = ChatPageResult{std::move(result.chat_keys), std::move(result.search_results),
                                         std::move(result.search_notices), std::nullopt, chat_id, result.chat_total,
                                         result.search_total};
    }
    if (project_id == input.project.request_id) {
      data.project_results = ProjectPageResult{std::move(result.projects), std::nullopt, project_id, result.project_total};
    }
  });
  // Newly shown chats need their revision info, so a metadata pass follows every completed query.
  shared_->metadata_wakeup.notify_one();
}

void ApplicationStore::fail_query(const QueryInput& input, std::string failure) {
  commit([&](StoreData& data) {
    if (data.catalog_revision != input.catalog_revision || data.account_generation != input.account_generation) {
      wake_queries();
      return;
    }
    std::uint64_t chat_id = data.chat_request.request_id;
    std::uint64_t project_id = data.project_request.request_id;
    if (chat_id != input.chat.request_id || project_id != input.project.request_id) wake_queries();
    // A failure shows empty rows and a total of 0 on each page whose request is still current.
    if (chat_id == input.chat.request_id) data.chat_results = ChatPageResult{{}, {}, {}, failure, chat_id, 0};
    if (project_id == input.project.request_id) data.project_results = ProjectPageResult{{}, failure, project_id, 0};
  });
}

void ApplicationStore::resolve_metadata_pass(std::vector<std::pair<std::string, std::optional<std::string>>> rows,
                                             std::vector<RevisionInfo> revisions) {
  commit([&](StoreData& data) {
    // Rows and revisions are paired by index; only the shorter length is walked.
    for (std::size_t i = 0; i < rows.size() && i < revisions.size(); ++i) {
      const ChatEntry* entry = data.entries.find(rows[i].first);
      // Skips chats gone from the catalog, chats whose project path changed since the lookup (the
      // revision belongs to the old path), and unchanged revisions, which would only cost a write.
      if (!entry || !same_path(entry->project_path, rows[i].second) || entry->revision == revisions[i]) continue;
      ChatEntry changed = *entry;
      changed.revision = revisions[i];
      data.entries.insert_or_assign(rows[i].first, std::move(changed));
    }
  });
}

}  // namespace norvane::desktop
