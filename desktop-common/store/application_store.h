#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "async/notify.h"
#include "async/task.h"
#include "async/watch.h"
#include "common/blake3_hasher.h"
#include "desktop-common/desktop_error.h"
#include "desktop-common/store/app_snapshot.h"
#include "desktop-common/store/catalog_inputs.h"
#include "desktop-common/store/catalog_view.h"
#include "desktop-common/store/history_search.h"
#include "desktop-common/store/store_data.h"

namespace norvane::desktop {

using DesktopStatus = Result<void, DesktopError>;

// Raised by every store operation once a failure has escaped a change while the store's lock
// was held: the data may be half changed, so nothing may touch it again. Like any failure that
// ends a task, it ends the task that meets it.
class StorePoisoned : public std::runtime_error {
 public:
  StorePoisoned() : std::runtime_error("application state lock poisoned") {}
};

// Where `status` keeps a line.
enum class StatusSlot : std::uint8_t { account, scan, cleanup, setup };

// The outcome of indexing one chat: its report, or the error text of a chat that failed.
using IndexingOutcome = std::variant<LocalIndexReport, std::string>;
// One chat's indexing outcome, among others reported in one change.
struct ChatIndexing {
  const LocalTrace* trace;
  IndexingOutcome outcome;
};
// The outcome of a backup run.
using BackupOutcome = std::variant<BackupSummary, DesktopError>;

// Pages above this number would overflow number × 20; queries are at most this many bytes.
inline constexpr std::uint64_t kMaxPageNumber = 922'337'203'685'477'580ULL;
inline constexpr std::size_t kMaxQueryBytes = 4096;

// How long a search text must stay unchanged before its search starts.
inline constexpr std::chrono::milliseconds kQueryDebounce{180};
// Suspends for a duration: the page-query task's clock. Empty means real time.
using QuerySleep = std::function<boost::asio::awaitable<void>(std::chrono::steady_clock::duration)>;

// The candidates of a cleanup preview, newest file first, with their count and total size.
struct CleanupPreview {
  std::vector<common_api::ChatRef> chats;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// The cleanup candidates among `entries` at `now` (seconds since 1970): local chats whose current
// file was uploaded, old enough for `scope`.
CleanupPreview find_cleanup_candidates(const CatalogMap& entries, const BackupFactMap& facts, CleanupScope scope,
                                       std::int64_t now);

// The service worker's single owner of application state. A cheap handle: copies share one
// state. Every change runs under one mutex, is compiled into a snapshot, and is published (with
// the next revision) only when the snapshot differs from the last one. The last snapshot is read
// without that mutex. No operation waits on anything but the mutex, so any thread may call them;
// file system work, Git and searches run outside it on copies and re-check under it.
class ApplicationStore {
 public:
  static ApplicationStore create();

  std::shared_ptr<const AppSnapshot> snapshot() const;
  // A receiver that counts the current snapshot as seen.
  async::WatchReceiver<AppSnapshot> subscribe() const;

  // The change-and-publish step: applies `change(StoreData&)` under the lock, compiles, and
  // publishes when the snapshot differs. Returns what `change` returns.
  template <typename F>
  auto commit(F&& change);
  // Runs `look(const StoreData&)` under the lock and publishes nothing; for copies to work on
  // outside the lock.
  template <typename F>
  auto read(F&& look) const;

  void lifecycle(Lifecycle value);
  void fail(std::string error);
  void status(StatusSlot slot, StatusLine line, Activity activity);
  void notify(NotificationKind kind);
  void dismiss_notification(std::uint64_t id);
  // Drops a ready cleanup preview; a step inside the changes of catalog and account mutators.
  static void invalidate_cleanup_preview(StoreData& data);

  // Discovery, catalog, indexing and the search service.
  DesktopStatus observe_discovery(const std::vector<LocalTrace>& traces);
  DesktopStatus observe_traces(const std::vector<LocalTrace>& traces);
  DesktopStatus observe_catalog(const DesktopState& state, std::uint64_t account_generation);
  static void insert_catalog_entry(StoreData& data, const std::string& key, ChatEntry entry);
  void source_removed(const common_api::ChatRef& chat);
  void indexing_started(std::uint64_t total);
  void indexing_required();
  void indexing_chat(const LocalTrace& trace, std::uint64_t account_generation, const IndexingOutcome& outcome);
  // The outcomes of many chats in one change: a pass answers most chats from receipts, and every
  // change compiles a snapshot.
  void indexing_chats(const std::vector<ChatIndexing>& chats, std::uint64_t account_generation);
  // Whether Turbo indexing was on.
  bool indexing_finished();
  // A pass that failed: shown on the local line even when it failed before it started indexing.
  void indexing_failed(std::string error);
  // Files and folders discovery passed over, each counted as an error of the pass and the last
  // one's text shown (during a pass, after `indexing_started`).
  void indexing_skipped(const std::vector<std::string>& errors);
  void scan_finished(std::uint64_t account_generation, StatusLine line);
  void search_service_starting();
  void search_service_ready();
  void search_service_stopped(std::string error);

  // Account, backup, setup, preferences, Turbo and updater.
  void account_changed(std::optional<std::string> account);
  void upload_checking_started(std::uint64_t account_generation, const BackupSummary& summary);
  void upload_required(std::uint64_t account_generation);
  void upload_progress(std::uint64_t account_generation, const BackupSummary& summary);
  void upload_recorded_with_progress(const LocalTrace& trace, const FileObservation& observation,
                                     std::uint64_t account_generation, const BackupSummary& summary);
  void upload_completed(std::uint64_t account_generation, const BackupOutcome& outcome);
  void upload_all_requested(bool upload_all);
  DesktopStatus load(const std::string& state_path, const SavedStateReader& reader);
  void publish_preferences(const AutomationSettings& settings, bool saved);
  void preference_saved(const AutomationSettings& settings);
  void preference_failed();
  void mcp_setup_started(McpTarget host);
  void mcp_setup_finished(McpTarget host, StatusLine line);
  void mcp(McpStatus codex, McpStatus claude_code);
  void set_turbo(bool enabled);
  void turbo_resources(float cpu_percent, std::uint64_t memory_bytes);
  void updater_status(bool available, std::uint64_t completed_id);
  void request_update_check();

  // Page queries.
  DesktopStatus request_chat_page_scoped(std::uint64_t number, std::string query, ChatFilter filter,
                                         std::optional<std::string> project_id,
                                         std::optional<std::string> worktree_path);
  DesktopStatus request_project_page(std::uint64_t number, std::string query);
  DesktopStatus set_related_page(std::uint64_t number);
  void select_chat(const std::string& id);
  // Spawns the page-query task (the query loop and the metadata loop) on `executor`, with
  // blocking work on `pool`. It runs until aborted; the pool must outlive it.
  async::Task<void> start_queries(const boost::asio::any_io_executor& executor, boost::asio::thread_pool& pool,
                                  std::shared_ptr<HistorySearch> history, QuerySleep sleep = {});
  CatalogView catalog_view() const;

  // Cleanup preview and cleanup page.
  std::uint64_t cleanup_preview_requested();
  bool cleanup_preview_started(std::uint64_t number);
  CleanupPreview indexed_cleanup_preview(CleanupScope scope) const;
  bool cleanup_preview_if_current(std::uint64_t number, CleanupUpdate update, CleanupScope scope,
                                  const std::vector<common_api::ChatRef>& chats);
  DesktopStatus request_cleanup_page(std::uint64_t number, std::string query);
  void cleanup_removal_started();
  std::vector<common_api::ChatRef> cleanup_targets() const;
  void cleanup(CleanupUpdate update);

  // Steps of the page-query task, open for its loops.
  QueryInput query_input() const;
  void complete_query(QueryResult result);
  void fail_query(const QueryInput& input, std::string failure);
  void wake_queries() const { shared_->query_wakeup.notify_one(); }

 private:
  struct Shared {
    explicit Shared(StoreData starting);
    async::WatchSender<AppSnapshot> snapshots;
    std::mutex mutex;
    bool poisoned = false;  // guarded by mutex
    StoreData data;         // guarded by mutex
    async::Notify query_wakeup;
    async::Notify metadata_wakeup;
    // The last discovery list (by digest) that changed nothing, with the catalog it left as it
    // was; guarded by mutex.
    struct SettledDiscovery {
      common::Blake3Digest digest;
      CatalogMap entries;
      bool complete = false;  // every local chat of `entries` is in the list
    };
    std::optional<SettledDiscovery> settled_discovery;
  };

  // Marks the store poisoned when a failure leaves the scope in which the lock is held.
  class PoisonOnEscape {
   public:
    explicit PoisonOnEscape(Shared& shared) : shared_(shared), uncaught_(std::uncaught_exceptions()) {}
    ~PoisonOnEscape() {
      if (std::uncaught_exceptions() > uncaught_) shared_.poisoned = true;
    }
    PoisonOnEscape(const PoisonOnEscape&) = delete;
    PoisonOnEscape& operator=(const PoisonOnEscape&) = delete;

   private:
    Shared& shared_;
    int uncaught_;
  };

  explicit ApplicationStore(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::unique_lock<std::mutex> lock() const;
  // Compiles the snapshot and publishes it when it differs; the lock is held.
  void publish_locked();

  // Whether merging the discovery list of `digest` into `entries` is known to change nothing
  // (and, with `complete`, to leave no local chat undiscovered); and remembering so.
  bool settled(const common::Blake3Digest& digest, const CatalogMap& entries, bool complete) const;
  void remember_settled(const common::Blake3Digest& digest, const CatalogMap& entries, bool complete);
  void forget_settled();
  bool merge_traces(const std::vector<LocalTrace>& traces, const CatalogMap& before);
  // What both observations share: merges `traces` unless that list is settled, and remembers
  // whether it is now. With `complete` (the list is all discovery found), returns the local chats
  // of the catalog the list lacks, for the caller to examine; none when the list was settled.
  std::optional<std::vector<ChatEntry>> observe_list(const std::vector<LocalTrace>& traces, bool complete);
  static void record_indexing(StoreData& data, const LocalTrace& trace, std::uint64_t account_generation,
                              const IndexingOutcome& outcome);
  // Merges one discovered chat into `data`; a chat whose time lies before 1970 is skipped.
  static void merge_trace(StoreData& data, const LocalTrace& trace);
  void resolve_metadata_pass(std::vector<std::pair<std::string, std::optional<std::string>>> rows,
                             std::vector<RevisionInfo> revisions);
  friend struct PageQueryLoops;

  std::shared_ptr<Shared> shared_;
};

template <typename F>
auto ApplicationStore::commit(F&& change) {
  auto held = lock();
  PoisonOnEscape guard(*shared_);
  if constexpr (std::is_void_v<decltype(change(shared_->data))>) {
    change(shared_->data);
    publish_locked();
  } else {
    auto result = change(shared_->data);
    publish_locked();
    return result;
  }
}

template <typename F>
auto ApplicationStore::read(F&& look) const {
  auto held = lock();
  return look(static_cast<const StoreData&>(shared_->data));
}

// The catalog-changed steps: a new catalog revision, no page answers, no ready cleanup preview.
void catalog_changed(StoreData& data);

}  // namespace norvane::desktop
