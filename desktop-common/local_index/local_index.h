#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/uuid/uuid.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "async/mutex.h"
#include "common-api/identifiers.h"
#include "common-api/navigation.h"
#include "common-api/source_kind.h"
#include "common-api/uuid.h"
#include "common/result.h"
#include "desktop-common/local_index/prepared_chat.h"
#include "desktop-common/model/file_observation.h"
#include "desktop-common/model/local_index_report.h"
#include "desktop-common/model/local_trace.h"
#include "desktop-common/state/backup_account.h"
#include "desktop-common/state/desktop_state.h"
#include "desktop-common/store/application_store.h"
#include "desktop-common/store/search_records.h"
#include "search/local_search.h"
#include "search/navigation/address.h"
#include "search/navigation/navigation_error.h"
#include "search/navigation/transcript_store.h"
#include "search/quickwit_client.h"

namespace norvane::desktop {

class NorvaneClient;

// Coverage of one owner's index, for the notice beside local search results.
struct IndexFreshness {
  std::optional<std::chrono::steady_clock::time_point> last_complete_pass;  // start of the last clean pass
  std::uint64_t errors = 0;    // chats that failed in the current or the last pass
  std::uint64_t deferred = 0;  // chats skipped as changing in the current or the last pass
  bool pass_running = false;
};

// The chat revision a `raw_object_key` names.
struct RevisionLocator {
  common_api::ChatId chat_id;
  common_api::SourceKind source = common_api::SourceKind::codex;
  common_api::ContentHash content_hash;
  friend bool operator==(const RevisionLocator&, const RevisionLocator&) = default;
};

// What a handle needs to find the current account: the store (for the account generation), the
// API origin text of the online client, and the cached session's account. An empty
// `known_account` means no session is cached (signed out).
struct AccountSource {
  ApplicationStore store;
  std::string api_origin;
  std::function<Result<std::optional<BackupAccount>>()> known_account;
};

// One chat's outcome of an indexing call: its report, or the error of that chat alone.
using ChatIndexOutcome = Result<LocalIndexReport>;

// Chat files known to be fully indexed at an observation, with their message counts.
struct IndexedReceipt {
  FileObservation observation;
  std::uint64_t messages = 0;
};
using IndexedReceipts = std::map<std::string, IndexedReceipt, std::less<>>;

inline constexpr std::string_view kIndexBusy = "another local indexing pass owns this directory";
inline constexpr std::string_view kNotReady =
    "Local history is not ready for this account. Retry after the indexing pass completes.";
// The shortest time between two coalesced saves of one catalog.
inline constexpr std::chrono::seconds kCatalogSaveInterval{1};

// The handle on one owner's local index (an account's, or the guest's when the owner is nil):
// where its files lie, the client of the local search node, and tables shared by every copy
// (guest imports, verified owners, freshness, and the parsed catalogs). Copies are cheap.
//
// Every change to an "originals.json" is a locked load–change–save (`update_catalog`), so the
// background indexer, the scan and verification never lose each other's receipts; the parsed
// catalog is kept per file and parsed again only when the file changed on disk.
//
// It is also the navigation's transcript store: a read of a history path re-reads the record from
// the chat's original file, which must still be the one the catalogs name.
class LocalIndex final : public search::navigation::TranscriptStore {
 public:
  // The handle of the guest, with request limits for the local node.
  static Result<LocalIndex> automatic_with_request_limits(std::string_view url, const std::filesystem::path& directory,
                                                          std::uint64_t index_heap_bytes,
                                                          search::RequestLimits limits);
  // Checks the directory, builds the client and removes legacy revision caches (never following
  // a symbolic link).
  static Result<LocalIndex> new_with_index_heap(std::string_view url, const std::filesystem::path& directory,
                                                common_api::Uuid owner, std::uint64_t index_heap_bytes);

  // A copy whose owner is the current account (or the guest), with the account generation it
  // belongs to.
  boost::asio::awaitable<Result<std::pair<LocalIndex, std::uint64_t>>> for_client_generation(
      const AccountSource& account, const std::filesystem::path& state_path) const;
  // A copy whose owner is the client's account (the cached session's, else the state file's
  // account of the client's origin, else the guest), with `state_path` set.
  boost::asio::awaitable<Result<LocalIndex>> for_client(const NorvaneClient& client,
                                                        const std::filesystem::path& state_path) const;
  // A copy with another owner, sharing the tables.
  LocalIndex with_owner(common_api::Uuid owner) const;

  const common_api::Uuid& owner() const { return owner_; }
  bool is_guest() const { return owner_ == common_api::Uuid{}; }
  const std::filesystem::path& directory() const { return directory_; }
  const std::optional<std::filesystem::path>& state_path() const { return state_path_; }
  const search::QuickwitClient& client() const { return client_; }
  std::filesystem::path originals_path() const;

  // The owner's catalog once its search index was created or checked (once per process, or per
  // `check_index_again`) and its receipts prepared.
  boost::asio::awaitable<Result<std::shared_ptr<const DesktopState>>> verified_catalog() const;
  // Makes the next `verified_catalog` look the owner's index up in the engine again: the engine
  // sets aside an index it finds damaged while it runs, and one created anew has no receipts.
  void check_index_again() const;
  // Called (on the searching thread) when a search of any copy's index, by any path, fails or
  // finds the index gone (the engine sets aside an index it finds damaged), after that owner's
  // index is to be checked again (`check_index_again`). An index gone that was not checked in this
  // process yet calls nothing: the pass that checks it makes it.
  void on_search_failure(std::function<void()> hook) const;
  // Whether local search may use this owner's index: the guest history must have been imported.
  Status require_ready() const;
  Result<RevisionLocator> revision(std::string_view raw_object_key) const;
  // The path of the revision's chat file; `RevisionUnavailable` when the chat is unknown or its
  // file is gone.
  Result<std::filesystem::path, search::navigation::NavigationError> current_original(
      std::string_view raw_object_key) const;

  // The local message search of this owner's index, once its history is ready.
  boost::asio::awaitable<Result<search::FoundMessages, search::SearchError>> search_request(
      common_api::SearchChatsRequest request) const;
  // Whether this owner's index holds the addressed chunk.
  boost::asio::awaitable<Result<bool>> history_contains(const search::navigation::Address& address) const;

  // Transcript reading. A read of a revision whose file is not available here answers nothing,
  // so the caller can ask the online copy; every other failure is an error.
  boost::asio::awaitable<Result<std::optional<common_api::HistoryReadResponse>, search::navigation::NavigationError>>
  read_available_revision(common_api::HistoryReadRequest request) const;
  const boost::uuids::uuid& user_id() const override { return search_user_; }
  const search::QuickwitClient& quickwit() const override { return client_; }
  boost::asio::awaitable<Result<std::unique_ptr<search::navigation::TranscriptReader>, search::navigation::NavigationError>>
  open(std::string raw_object_key, std::uint64_t start, std::optional<std::uint64_t> end) const override;
  boost::asio::awaitable<Result<void, search::navigation::NavigationError>> check_current(
      std::string raw_object_key) const override;

  // The owner's catalog: the file as last read, parsed again only when it changed on disk, with
  // this process's changes not yet saved. The shared form is not copied.
  Result<DesktopState> load_catalog() const;
  Result<std::shared_ptr<const DesktopState>> shared_catalog() const;
  // Load–change–save under the catalog's update lock. `change` reports whether it changed
  // anything; it is kept until saved, and applied again if another writer replaced the file
  // meanwhile, so it must own what it uses. Coalesced saves happen at most once per
  // `kCatalogSaveInterval`; the rest wait for a later change or `flush_catalog`. A crash then
  // loses at most receipts, which indexing finds again through the engine's message lookup.
  enum class Save { coalesced, now };
  Status update_catalog(std::function<Result<bool>(DesktopState&)> change, Save save = Save::coalesced) const;
  // Saves this owner's unsaved catalog changes (at the end of a pass).
  Status flush_catalog() const;
  // The same for every owner's catalog this handle's tables know.
  Status flush_catalogs() const;
  // How many times a catalog was parsed by any copy (for the idle-pass benchmark).
  std::uint64_t catalog_parses() const;

  // Index jobs. One outcome per chat, in list order. A chat of `prepared` made for this owner is
  // used in place of reading that chat's file; the others are dropped.
  boost::asio::awaitable<Result<std::vector<ChatIndexOutcome>>> index_traces_detailed(
      std::vector<LocalTrace> traces, std::uint32_t lookup_concurrency, std::uint32_t chat_concurrency,
      std::vector<PreparedChat> prepared = {}) const;
  // The summed report, or the first chat's error.
  boost::asio::awaitable<Result<LocalIndexReport>> index_traces_with_lookup_concurrency(
      std::vector<LocalTrace> traces, std::uint32_t lookup_concurrency, std::vector<PreparedChat> prepared = {}) const;
  boost::asio::awaitable<Result<LocalIndexReport>> index_traces(std::vector<LocalTrace> traces) const;
  DesktopStatus observe_catalog(ApplicationStore& store, std::uint64_t account_generation) const;
  // Drops records of undiscovered chats whose files still exist.
  Status reconcile_discovery(const std::vector<LocalTrace>& traces) const;
  // The chats among `traces` whose receipts match their discovery observation; merges them into
  // the catalog first.
  boost::asio::awaitable<Result<IndexedReceipts>> indexed_receipts(const std::vector<LocalTrace>& traces) const;

  // Guest history. A failed import leaves the owner unrecorded; the next call tries again. A
  // guest chat that cannot be read now does not fail it: the owner's own indexing takes it up.
  boost::asio::awaitable<Status> ensure_guest_sources_imported() const;
  boost::asio::awaitable<Result<LocalIndexReport>> import_guest_sources() const;

  // Indexing passes take turns: one at a time in this process over this index and its copies (the
  // background indexer's passes and the scans' indexing halves), holding the turn throughout, so
  // they never shut each other's chats out of the index lock. The turn ends with the guard.
  using PassTurn = async::PlainMutex::Guard;
  boost::asio::awaitable<PassTurn> pass_turn() const;
  // The turn at once, or nothing while another pass holds it.
  std::optional<PassTurn> try_pass_turn() const;

  // Freshness.
  void mark_pass_running() const;
  void update_freshness(std::uint64_t errors, std::uint64_t deferred) const;
  // The end of a pass that started at `started`; a completion instant only when clean.
  void finish_pass(std::uint64_t errors, std::uint64_t deferred, bool owner_changed,
                   std::chrono::steady_clock::time_point started) const;
  IndexFreshness freshness() const;
  std::optional<IndexCoverageNotice> freshness_notice(
      std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) const;

  struct Shared;

 private:
  LocalIndex(search::QuickwitClient client, std::filesystem::path directory, common_api::Uuid owner,
             std::shared_ptr<Shared> shared)
      : client_(std::move(client)),
        directory_(std::move(directory)),
        owner_(owner),
        search_user_(to_search_user(owner)),
        shared_(std::move(shared)) {}

  static boost::uuids::uuid to_search_user(const common_api::Uuid& owner);
  // The search watch of the tables' client (see on_search_failure).
  static void search_went_wrong(Shared& shared, const std::string& index_id,
                                search::QuickwitClient::SearchTrouble trouble);
  // The owner the account source names; the guest without an account.
  static Result<common_api::Uuid> owner_for(const std::optional<BackupAccount>& known, std::string_view api_origin,
                                            const std::filesystem::path& state_path);

  boost::asio::awaitable<Result<LocalIndexReport>> import_guest(bool ensure) const;
  boost::asio::awaitable<Result<std::vector<ChatIndexOutcome>>> index_locked(std::vector<LocalTrace> traces,
                                                                             std::uint32_t lookup_concurrency,
                                                                             std::uint32_t chat_concurrency,
                                                                             std::vector<PreparedChat> prepared) const;

  search::QuickwitClient client_;
  std::filesystem::path directory_;
  std::optional<std::filesystem::path> state_path_;
  common_api::Uuid owner_;
  boost::uuids::uuid search_user_;
  std::shared_ptr<Shared> shared_;
};

// The owner of an account's index.
common_api::Uuid account_owner(const BackupAccount& account);
boost::uuids::uuid to_boost_uuid(const common_api::Uuid& uuid);
// Describes a catalogued chat's original file as it is now.
Result<LocalTrace> original_trace(const StoredTrace& record);
// Whether `error` is, or wraps, a "not found" failure of a file.
bool missing_original(const Error& error);
// Whether `error` is the busy index lock; indexers count it as deferred, not as an error.
bool index_busy(const Error& error);

}  // namespace norvane::desktop
