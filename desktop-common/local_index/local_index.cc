/*
 * Binds a local search index and its chat catalog to one owner, where a nil uuid stands for the
 * signed-out guest. Copies made by with_owner share one Shared table: cached catalogs, verified
 * owners, guest imports and the pass mutex. Reads go through shared_catalog, which parses the
 * catalog file again only when its identity on disk changed. Writes go through update_catalog,
 * which applies a change under the file's update lock and keeps it pending, replaying it after any
 * re-read until save_entry writes it. verified_catalog makes sure the engine index exists before
 * receipts are trusted, and revision and current_original map a hit's key back to its chat file.
 */
#include "desktop-common/local_index/local_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>

#include <spdlog/spdlog.h>

#include "common-api/user_id.h"
#include "desktop-common/local_index/local_index_shared.h"
#include "desktop-common/state/catalog_file.h"
#include "search/index_config.h"
#include "search/navigation/navigation_error.h"

namespace norvane::desktop {

namespace fs = std::filesystem;
using common_api::Uuid;

namespace {

// Accepts only the 8-4-4-4-12 text form: 36 characters, with dashes at 8, 13, 18 and 23 and hex
// digits of either case elsewhere.
bool is_uuid_text(std::string_view name) {
  if (name.size() != 36) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

// The system message becomes the cause, so a walk over the error chain can match on it.
Error io_error(const std::string& what, const std::error_code& code) { return Error(what, Error(code.message())); }

// Removes the legacy revision temp files and per-owner revision caches of older releases.
Status remove_legacy_files(const fs::path& directory) {
  std::error_code code;
  const bool exists = fs::exists(directory, code);
  if (code) return Unexpected(io_error("checking the local index directory", code));
  // A directory not made yet has nothing legacy in it.
  if (!exists) return {};
  fs::directory_iterator it(directory, code);
  if (code) return Unexpected(io_error("listing the local index directory", code));
  // The error_code overloads turn filesystem failures into returned errors instead of exceptions.
  for (; it != fs::directory_iterator(); it.increment(code)) {
    if (code) return Unexpected(io_error("listing the local index directory", code));
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    // symlink_status looks at a link itself, so a link with a matching name is never taken for its
    // target.
    const auto type = it->symlink_status(code).type();
    if (code) return Unexpected(io_error("reading a local index entry type", code));
    if (name.size() >= 9 && name.starts_with("revision-") && name.ends_with(".tmp")) {
      // A "revision-*.tmp" entry that is not a regular file falls through, and its name cannot
      // pass is_uuid_text, so it stays.
      if (type == fs::file_type::regular) {
        fs::remove(path, code);
        if (code) return Unexpected(io_error("removing a legacy revision file", code));
        continue;
      }
    }
    // Only real directories named as owner uuids can hold a "sources" cache.
    if (!is_uuid_text(name) || type != fs::file_type::directory) continue;
    const fs::path sources = path / "sources";
    const auto status = fs::symlink_status(sources, code);
    // A missing "sources" entry is the usual case and shows up as not_found below. The code is
    // cleared so that case is not taken for a failure.
    if (code && code != std::errc::no_such_file_or_directory) {
      return Unexpected(io_error("reading a legacy revision cache", code));
    }
    code.clear();
    switch (status.type()) {
      case fs::file_type::not_found:
        break;
      // The link is removed; what it points to is left alone.
      case fs::file_type::symlink:
        fs::remove(sources, code);
        break;
      case fs::file_type::directory:
        // remove_all unlinks symbolic links inside without following them.
        fs::remove_all(sources, code);
        break;
      // Any other kind of entry, such as a regular file, stops the cleanup with an error instead
      // of being deleted.
      default:
        return Unexpected(Error("legacy revision cache is not a directory"));
    }
    if (code) return Unexpected(io_error("removing a legacy revision cache", code));
  }
  return {};
}

Error from_desktop(const DesktopError& error) { return error.to_error(); }

}  // namespace

// Copies the bytes in order into the boost uuid, which the search client uses as the user.
boost::uuids::uuid to_boost_uuid(const Uuid& uuid) {
  boost::uuids::uuid out{};
  std::copy(uuid.bytes.begin(), uuid.bytes.end(), out.begin());
  return out;
}

Uuid account_owner(const BackupAccount& account) { return common_api::user_id_from_subject(account.user_id); }

// The directory must be absolute and cleared of legacy files before the index exists. The client
// gets its heap setting before the watch is attached.
Result<LocalIndex> LocalIndex::new_with_index_heap(std::string_view url, const fs::path& directory, Uuid owner,
                                                   std::uint64_t index_heap_bytes) {
  if (!directory.is_absolute()) return Unexpected(Error("local index directory must be absolute"));
  auto client = search::QuickwitClient::new_local(url);
  if (!client) return Unexpected(client.error());
  auto with_heap = client->with_index_heap_bytes(index_heap_bytes);
  if (!with_heap) return Unexpected(with_heap.error());
  if (auto removed = remove_legacy_files(directory); !removed) return Unexpected(removed.error());
  auto shared = std::make_shared<Shared>();
  // Every search of an owner's index, by any copy and whichever path (the panel's, the agents'
  // tools, a history read), looks at the index again when it is gone or cannot be searched.
  auto watched = with_heap->with_search_watch(
      [weak = std::weak_ptr<Shared>(shared)](const std::string& index_id, search::QuickwitClient::SearchTrouble trouble) {
        // The callback holds the tables only weakly. Once every LocalIndex copy is gone, lock
        // fails and the report is ignored.
        if (auto tables = weak.lock()) search_went_wrong(*tables, index_id, trouble);
      });
  return LocalIndex(std::move(watched), directory, owner, std::move(shared));
}

Result<LocalIndex> LocalIndex::automatic_with_request_limits(std::string_view url, const fs::path& directory,
                                                             std::uint64_t index_heap_bytes,
                                                             search::RequestLimits limits) {
  // Starts as the guest owner; callers rebind it with with_owner.
  auto index = new_with_index_heap(url, directory, Uuid{}, index_heap_bytes);
  if (!index) return index;
  auto client = index->client_.with_local_request_limits(limits);
  if (!client) return Unexpected(client.error());
  index->client_ = std::move(client).value();
  return index;
}

// The copy keeps the same Shared tables, client and directory; only the owner and the matching
// search user change.
LocalIndex LocalIndex::with_owner(Uuid owner) const {
  LocalIndex copy = *this;
  copy.owner_ = owner;
  copy.search_user_ = to_search_user(owner);
  return copy;
}

// For example <directory>/<owner uuid>/originals.json. The guest's catalog sits under the nil
// uuid's text.
fs::path LocalIndex::originals_path() const { return directory_ / owner_.to_string() / "originals.json"; }

boost::uuids::uuid LocalIndex::to_search_user(const Uuid& owner) { return to_boost_uuid(owner); }

// A known account wins. Otherwise the state file's backup account counts only when its api origin
// matches. In every other case the owner is the guest.
Result<Uuid> LocalIndex::owner_for(const std::optional<BackupAccount>& known, std::string_view api_origin,
                                   const fs::path& state_path) {
  if (known) return account_owner(*known);
  auto state = DesktopState::load_shared(state_path);
  if (!state) return Unexpected(from_desktop(state.error()));
  if ((*state)->backup_account && (*state)->backup_account->api_origin == api_origin) {
    return account_owner(*(*state)->backup_account);
  }
  return Uuid{};
}

boost::asio::awaitable<Result<std::pair<LocalIndex, std::uint64_t>>> LocalIndex::for_client_generation(
    const AccountSource& account, const fs::path& state_path) const {
  // Retries until the account generation is the same before and after the owner is resolved. If a
  // sign-in moves it from 4 to 5 meanwhile, the loop runs again and returns the owner together
  // with 5.
  for (;;) {
    const std::uint64_t generation = account.store.snapshot()->account_generation;
    std::optional<BackupAccount> known;
    if (account.known_account) {
      auto cached = account.known_account();
      if (!cached) co_return Unexpected(cached.error());
      known = std::move(cached).value();
    }
    auto owner = owner_for(known, account.api_origin, state_path);
    if (!owner) co_return Unexpected(std::move(owner).error());
    LocalIndex copy = with_owner(*owner);
    copy.state_path_ = state_path;
    if (account.store.snapshot()->account_generation == generation) {
      co_return std::pair<LocalIndex, std::uint64_t>(std::move(copy), generation);
    }
  }
}

namespace {

using Shared = LocalIndex::Shared;

Result<catalog_file::Identity> identify(const fs::path& path) {
  auto seen = catalog_file::identify(path);
  if (!seen) return Unexpected(from_desktop(seen.error()));
  return *seen;
}

// Under the catalogs mutex: the cached catalog of `path`, read again when the file changed on
// disk, with the unsaved changes applied again to what was read.
Result<CachedCatalog*> current_entry(Shared& shared, const fs::path& path) {
  auto seen = identify(path);
  if (!seen) return Unexpected(seen.error());
  CachedCatalog& entry = shared.catalogs[path];
  // Fast path: a cached state that is still current and whose file identity is unchanged is
  // returned without parsing.
  if (entry.current && entry.state && entry.file.same_as(*seen)) return &entry;
  DesktopState state;
  if (seen->exists) {
    auto loaded = DesktopState::load(path);
    // Counts actual parses, which catalog_parses reports.
    ++shared.parses;
    if (loaded) {
      state = std::move(loaded).value();
    } else if (loaded.error().kind() == DesktopError::Kind::json) {
      // The catalog is derived from the chat files: a damaged one is kept aside and made again,
      // every chat being indexed afresh (the engine finds the messages it already holds).
      auto aside = catalog_file::set_aside(path, *seen);
      if (!aside) return Unexpected(from_desktop(aside.error()));
      if (*aside) {
        spdlog::warn("norvane_desktop_common::local_index: set aside an unreadable catalog path={} kept_as={} error={}",
                     path.string(), (*aside)->string(), loaded.error().display());
      }
      // Starts again from identifying the file, so the state comes from whatever is at the path
      // once the damaged one is set aside.
      return current_entry(shared, path);
    } else {
      return Unexpected(from_desktop(loaded.error()));
    }
  }
  // Pending changes are stored functions replayed on each fresh read, so unsaved changes survive
  // another writer's save of the same file.
  for (auto change = entry.pending.begin(); change != entry.pending.end();) {
    // A change that no longer fits what the other writer saved is dropped, as a lost receipt.
    if (auto applied = (*change)(state); !applied) {
      spdlog::warn("dropping an unsaved change of {}: {}", path.string(), applied.error().chain());
      change = entry.pending.erase(change);
      continue;
    }
    ++change;
  }
  // A new object each time: readers holding the previous state keep it unchanged.
  entry.state = std::make_shared<DesktopState>(std::move(state));
  entry.file = *seen;
  entry.current = true;
  return &entry;
}

// Under the file's update lock: writes the unsaved changes of `path`.
Status save_entry(Shared& shared, const fs::path& path) {
  std::shared_ptr<const DesktopState> state;
  {
    std::lock_guard lock(shared.catalogs_mutex);
    auto entry = current_entry(shared, path);
    if (!entry) return Unexpected(entry.error());
    // With nothing pending, no write happens.
    if ((*entry)->pending.empty()) return {};
    state = (*entry)->state;
  }
  // Changes wait for the update lock, which the caller holds, so `state` stays as it is.
  if (auto saved = state->save(path); !saved) return Unexpected(from_desktop(saved.error()));
  // Identity is read again after the write, so this process's own save is not later taken for
  // another writer's change. If it cannot be read, current is set to false and the next read
  // parses again.
  auto seen = identify(path);
  std::lock_guard lock(shared.catalogs_mutex);
  CachedCatalog& entry = shared.catalogs[path];
  // Pending changes are cleared only after a successful save; after a failure they stay for the
  // next attempt.
  entry.pending.clear();
  entry.last_save = std::chrono::steady_clock::now();
  if (seen) {
    entry.file = *seen;
  } else {
    entry.current = false;
  }
  return {};
}

// Runs `body` under the update lock of `path`, folding both kinds of failure into one.
Status with_update_lock(const fs::path& path, const std::function<Status()>& body) {
  // A first save for a new owner needs its directory to exist.
  if (auto created = catalog_file::create_directories(path.parent_path()); !created) {
    return Unexpected(from_desktop(created.error()));
  }
  Status result;
  // The body's status is kept apart and the callback reports success, so a failure to lock and a
  // failure of the body come back as distinct errors that are then folded.
  auto locked = catalog_file::update(path, [&]() -> Result<void, DesktopError> {
    result = body();
    return {};
  });
  if (!locked) return Unexpected(from_desktop(locked.error()));
  return result;
}

}  // namespace

// Hands out the cached state itself. update_catalog copies it before changing it whenever a reader
// still holds it.
Result<std::shared_ptr<const DesktopState>> LocalIndex::shared_catalog() const {
  std::lock_guard lock(shared_->catalogs_mutex);
  auto entry = current_entry(*shared_, originals_path());
  if (!entry) return Unexpected(entry.error());
  return std::shared_ptr<const DesktopState>((*entry)->state);
}

Result<DesktopState> LocalIndex::load_catalog() const {
  auto catalog = shared_catalog();
  if (!catalog) return Unexpected(catalog.error());
  // A deep copy the caller may change without touching the cache.
  return DesktopState(**catalog);
}

std::uint64_t LocalIndex::catalog_parses() const {
  std::lock_guard lock(shared_->catalogs_mutex);
  return shared_->parses;
}

Status LocalIndex::update_catalog(std::function<Result<bool>(DesktopState&)> change, Save save) const {
  const fs::path path = originals_path();
  return with_update_lock(path, [&]() -> Status {
    {
      std::lock_guard lock(shared_->catalogs_mutex);
      auto entry = current_entry(*shared_, path);
      if (!entry) return Unexpected(entry.error());
      CachedCatalog& cached = **entry;
      // Readers keep the copy they were given.
      if (cached.state.use_count() > 1) cached.state = std::make_shared<DesktopState>(*cached.state);
      auto changed = change(*cached.state);
      if (!changed) {
        cached.current = false;  // possibly half changed: read it again
        return Unexpected(changed.error());
      }
      // Only a change that altered something is kept, to be replayed after any re-read until it is
      // saved.
      if (*changed) cached.pending.push_back(std::move(change));
      // Nothing changed now and nothing earlier unsaved, so there is nothing to write.
      if (cached.pending.empty()) return {};
      // A coalesced save within kCatalogSaveInterval of the last one leaves the changes pending;
      // flush_catalog or a later update writes them.
      if (save == Save::coalesced && std::chrono::steady_clock::now() - cached.last_save < kCatalogSaveInterval) {
        return {};
      }
    }
    return save_entry(*shared_, path);
  });
}

// Checks for pending changes under the mutex before taking the file lock, so the usual case takes
// no file lock.
Status LocalIndex::flush_catalog() const {
  const fs::path path = originals_path();
  {
    std::lock_guard lock(shared_->catalogs_mutex);
    auto found = shared_->catalogs.find(path);
    if (found == shared_->catalogs.end() || found->second.pending.empty()) return {};
  }
  return with_update_lock(path, [&] { return save_entry(*shared_, path); });
}

Status LocalIndex::flush_catalogs() const {
  std::vector<fs::path> unsaved;
  {
    std::lock_guard lock(shared_->catalogs_mutex);
    for (const auto& [path, entry] : shared_->catalogs) {
      if (!entry.pending.empty()) unsaved.push_back(path);
    }
  }
  Status first;
  for (const fs::path& path : unsaved) {
    auto flushed = with_update_lock(path, [&] { return save_entry(*shared_, path); });
    // Every path is attempted even after a failure, and the first failure is the one returned.
    if (!flushed && first) first = std::move(flushed);
  }
  return first;
}

// The engine index is checked once per owner per process. check_index_again or a search failure
// removes the owner, so the next call runs ensure_index again.
boost::asio::awaitable<Result<std::shared_ptr<const DesktopState>>> LocalIndex::verified_catalog() const {
  bool verified;
  {
    std::lock_guard lock(shared_->verified_mutex);
    verified = shared_->verified_owners.contains(owner_.bytes);
  }
  bool force = false;
  if (!verified) {
    auto config = search::local_index_config(directory_, to_boost_uuid(owner_), client_.index_heap_bytes());
    if (!config) co_return Unexpected(config.error());
    auto ensured = co_await client_.ensure_index(std::move(config).value());
    if (!ensured) co_return Unexpected(ensured.error());
    // True means the engine index was created anew, so the stored receipts describe an index that
    // no longer exists.
    force = *ensured;
  }
  auto state = shared_catalog();
  if (!state) co_return state;
  // Receipts are also prepared when the catalog's receipt version is not 1.
  if (force || (*state)->index_receipt_version != 1) {
    // Receipts of an index created anew must never outlive a crash: saved at once.
    auto prepared = update_catalog(
        [force](DesktopState& current) -> Result<bool> { return current.prepare_index_receipts(force); }, Save::now);
    if (!prepared) co_return Unexpected(prepared.error());
    state = shared_catalog();
    if (!state) co_return state;
  }
  // The owner counts as verified only after every step succeeded, so a failure is retried on the
  // next call.
  if (!verified) {
    std::lock_guard lock(shared_->verified_mutex);
    shared_->verified_owners.insert(owner_.bytes);
  }
  co_return state;
}

// Maps the failing index id back to a verified owner by rebuilding each owner's id, then forgets
// that owner so the next pass verifies it again.
void LocalIndex::search_went_wrong(Shared& shared, const std::string& index_id,
                                   search::QuickwitClient::SearchTrouble trouble) {
  std::function<void()> hook;
  {
    std::lock_guard lock(shared.verified_mutex);
    auto owner = std::find_if(shared.verified_owners.begin(), shared.verified_owners.end(), [&](const auto& bytes) {
      return search::user_index_id(to_search_user(Uuid{bytes})) == index_id;
    });
    const bool verified = owner != shared.verified_owners.end();
    if (verified) shared.verified_owners.erase(owner);
    // An index not looked up in this process yet is being made by the pass that looks it up.
    if (!verified && trouble == search::QuickwitClient::SearchTrouble::index_missing) return;
    hook = shared.on_search_failure;
  }
  // The hook runs after the mutex is released, so it may call methods that lock verified_mutex
  // without deadlocking on the non-recursive mutex.
  if (hook) hook();
}

// Makes the next verified_catalog call ensure the engine index again.
void LocalIndex::check_index_again() const {
  std::lock_guard lock(shared_->verified_mutex);
  shared_->verified_owners.erase(owner_.bytes);
}

void LocalIndex::on_search_failure(std::function<void()> hook) const {
  std::lock_guard lock(shared_->verified_mutex);
  shared_->on_search_failure = std::move(hook);
}

// One mutex in Shared serializes indexing passes across all copies of this index.
boost::asio::awaitable<LocalIndex::PassTurn> LocalIndex::pass_turn() const { co_return co_await shared_->passes.lock(); }

// Returns nothing when another pass holds the turn, without waiting.
std::optional<LocalIndex::PassTurn> LocalIndex::try_pass_turn() const { return shared_->passes.try_lock(); }

// The guest is always ready. An account is ready when no guest history directory exists or its
// import is recorded in guest_imports. A guest indexing pass clears those records, so the account
// then needs importing again.
Status LocalIndex::require_ready() const {
  if (is_guest()) return {};
  std::error_code code;
  const bool guest_exists = fs::exists(directory_ / Uuid{}.to_string(), code);
  if (code) return Unexpected(io_error("checking the guest history", code));
  if (!guest_exists) return {};
  std::lock_guard lock(shared_->guest_mutex);
  if (shared_->guest_imports.contains(owner_.bytes)) return {};
  return Unexpected(Error(std::string(kNotReady)));
}

Result<RevisionLocator> LocalIndex::revision(std::string_view key) const {
  std::vector<std::string_view> parts;
  // Splits on '/' and keeps empty parts, so a doubled or trailing slash changes the count and is
  // rejected.
  for (std::size_t start = 0;;) {
    const std::size_t slash = key.find('/', start);
    parts.push_back(key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Expected form: <owner>/sources/<source>/chats/<chat id>/<hash>.jsonl, six parts, with the
  // owner matching this index.
  if (parts.size() != 6 || parts[0] != owner_.to_string() || parts[1] != "sources" || parts[3] != "chats") {
    return Unexpected(Error("local index returned an invalid revision locator"));
  }
  auto source = common_api::parse_source_kind(parts[2]);
  if (!source) return Unexpected(Error(source.error().message()));
  auto chat_id = common_api::ChatId::from_str(parts[4]);
  if (!chat_id) return Unexpected(Error(std::string(chat_id.error().message())));
  if (!parts[5].ends_with(".jsonl")) return Unexpected(Error("local revision has an invalid extension"));
  // Drops the six characters of ".jsonl", so "abc.jsonl" leaves "abc" to parse as the hash.
  auto hash = common_api::ContentHash::from_str(parts[5].substr(0, parts[5].size() - 6));
  if (!hash) return Unexpected(Error(std::string(hash.error().message())));
  return RevisionLocator{std::move(chat_id).value(), *source, std::move(hash).value()};
}

Result<fs::path, search::navigation::NavigationError> LocalIndex::current_original(std::string_view key) const {
  using search::navigation::NavigationError;
  auto locator = revision(key);
  if (!locator) return Unexpected(NavigationError(locator.error()));
  auto catalog = shared_catalog();
  if (!catalog) return Unexpected(NavigationError(catalog.error()));
  const StoredTrace* record = (*catalog)->stored(locator->source, locator->chat_id);
  // The state file is parsed again only when it changed, so reading many hits costs it once.
  std::shared_ptr<const DesktopState> state;
  // Only copies made by for_client_generation set state_path_; other copies look in the catalog
  // alone.
  if (!record && state_path_) {
    auto loaded = DesktopState::load_shared(*state_path_);
    if (!loaded) return Unexpected(NavigationError(from_desktop(loaded.error())));
    state = std::move(loaded).value();
    record = state->stored(locator->source, locator->chat_id);
  }
  // A chat unknown to both files, or one whose file is gone, is reported as unavailable rather
  // than as an I/O failure.
  if (!record) return Unexpected(NavigationError::revision_unavailable());
  std::error_code code;
  const bool exists = fs::exists(record->original_path, code);
  if (code) return Unexpected(NavigationError(io_error("checking the original chat", code)));
  if (!exists) return Unexpected(NavigationError::revision_unavailable());
  return fs::path(record->original_path);
}

Result<LocalTrace> original_trace(const StoredTrace& record) {
  struct stat info {};
  // stat gives the current size and modification time, which the catalog record does not supply.
  if (::stat(record.original_path.c_str(), &info) != 0) {
    // The errno text is kept as the cause, which missing_original searches for.
    return Unexpected(Error("original chat is unavailable: " + record.original_path,
                            Error(std::error_code(errno, std::generic_category()).message())));
  }
  LocalTrace trace;
  trace.chat_id = record.chat_id;
  trace.source = record.source;
  trace.title = record.title;
  trace.project_id = record.project_id;
  trace.parent_chat_id = record.parent_chat_id;
  trace.agent_path = record.agent_path;
  trace.agent_nickname = record.agent_nickname;
  trace.path = record.original_path;
  trace.cwd = record.project;
  // st_mtim carries nanoseconds, so changes within the same second still alter the observation.
  trace.modified = ModifiedAt{static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
  trace.size = static_cast<std::uint64_t>(info.st_size);
  trace.project_from_remote = false;
  return trace;
}

// Walks the whole cause chain and matches on the text of ENOENT, so a missing file is found
// however deeply it is wrapped.
bool missing_original(const Error& error) {
  const std::string not_found = std::error_code(ENOENT, std::generic_category()).message();
  for (const Error* e = &error; e; e = e->cause()) {
    if (e->message() == not_found) return true;
  }
  return false;
}

// Checks the top message only, which is where the indexing lock failure puts kIndexBusy.
bool index_busy(const Error& error) { return error.message() == kIndexBusy; }

}  // namespace norvane::desktop
