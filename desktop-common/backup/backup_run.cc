/*
 * Runs one backup pass over discovered chat traces. sync_traces refreshes the session and reports
 * the traces to the ApplicationStore. On the file pool it then loads the state file, saves it when
 * discovery changed it, and drops the chats that are not selected. BackupRun binds the signed-in
 * account and walks the remaining traces oldest first, skipping those whose stored receipt still
 * matches. Each other file is read as a stable snapshot, hashed, and uploaded unless that hash is
 * already on record. Receipts go into a copy-on-write state kept by StateSaver, which throttles
 * saves, and progress reaches the store tagged with the account generation.
 */
#include "desktop-common/backup/backup_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <set>
#include <system_error>

#include <spdlog/spdlog.h>

#include "async/notify.h"
#include "async/select.h"
#include "async/unique_fd.h"
#include "common/blake3_hasher.h"
#include "common/regular_file.h"
#include "desktop-common/on_file_pool.h"

namespace norvane::desktop {

namespace fs = std::filesystem;

namespace {

// How often receipts reach the state file while a run uploads.
constexpr std::chrono::seconds kReceiptSaveInterval{1};

DesktopError read_error(const std::string& path, int error) {
  return DesktopError::local_file(path, std::error_code(error, std::generic_category()));
}

// Reads `size` bytes and finds out whether more follow, without reading a grown file whole.
Result<std::string, DesktopError> read_expected(const std::string& path, std::uint64_t size, bool& longer) {
  // O_NOFOLLOW is passed so a symbolic link at the path is not followed to another file.
  auto opened = open_regular_file(path, O_NOFOLLOW);
  if (!opened) return Unexpected(DesktopError::local_file(path, opened.error()));
  async::UniqueFd fd(*opened);
  // The buffer is sized to the size measured before reading. A short read shrinks it below, so the
  // caller can spot a file that became smaller.
  std::string bytes(size, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Unexpected(read_error(path, errno));
    // Reaching end of file before `size` bytes means the file shrank since it was measured.
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  // A one-byte probe past the expected end returns a byte only if the file grew. Example: with
  // size 100 and the file now at 120 bytes, 100 bytes are kept and longer becomes true.
  char extra = 0;
  ssize_t n;
  do {
    n = ::read(fd.get(), &extra, 1);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Unexpected(read_error(path, errno));
  longer = n > 0;
  return bytes;
}

// A file read and hashed on the file pool.
struct HashedSnapshot {
  StableSnapshot snapshot;
  common_api::ContentHash hash;
};

// An empty optional means the file changed while being read, not a failure. The digest is the
// BLAKE3 hex of exactly the bytes that will be uploaded.
Result<std::optional<HashedSnapshot>, DesktopError> read_and_hash(const LocalTrace& trace) {
  auto read = stable_snapshot(trace);
  if (!read) return Unexpected(std::move(read).error());
  if (!*read) return std::optional<HashedSnapshot>();
  auto hash = common_api::ContentHash::from_str(common::blake3_hex((*read)->bytes));
  if (!hash) return Unexpected(DesktopError::invalid_state("content digest is not valid"));
  return std::optional<HashedSnapshot>(HashedSnapshot{std::move(**read), std::move(hash).value()});
}

// The run's state file, written when a change must reach the disk: right away for the
// preparation, the binding and before an error; for receipts, at most once per interval.
class StateSaver {
 public:
  StateSaver(NorvaneClient client, fs::path path, std::shared_ptr<const DesktopState> state)
      : client_(std::move(client)), path_(std::move(path)), state_(std::move(state)) {}

  const DesktopState& state() const { return *state_; }
  // The state to change: a copy of its own first, since the loaded state is shared.
  DesktopState& edit() {
    // Copy-on-write: the first edit copies the shared state into own_ and repoints state_ at it.
    // From then on state() and later saves see the edits, while other holders of the loaded state
    // keep their unchanged copy.
    if (!own_) {
      own_ = std::make_shared<DesktopState>(*state_);
      state_ = own_;
    }
    return *own_;
  }

  boost::asio::awaitable<Result<void, DesktopError>> save_now() {
    // The pool job owns the state with us; we wait for it, so nothing changes it meanwhile.
    // Named, not a temporary of the co_await expression: g++ 12 frees such temporaries wrongly.
    auto save = [state = state_, path = path_] { return state->save(path); };
    auto saved = co_await on_file_pool(client_.file_pool(), std::move(save));
    // The time is taken even when saving fails, so a failed save also restarts the receipt
    // interval. dirty_ is cleared only on success, which leaves the next flush to retry.
    last_save_ = std::chrono::steady_clock::now();
    if (saved) dirty_ = false;
    co_return saved;
  }

  boost::asio::awaitable<Result<void, DesktopError>> receipt_recorded() {
    dirty_ = true;
    // Example: a receipt recorded 0.4 s after the last save only marks the state dirty. The first
    // receipt at least one second after that save writes everything pending.
    if (std::chrono::steady_clock::now() - last_save_ < kReceiptSaveInterval) co_return Result<void, DesktopError>();
    co_return co_await save_now();
  }

  boost::asio::awaitable<Result<void, DesktopError>> flush() {
    if (!dirty_) co_return Result<void, DesktopError>();
    co_return co_await save_now();
  }

 private:
  NorvaneClient client_;
  fs::path path_;
  std::shared_ptr<const DesktopState> state_;
  std::shared_ptr<DesktopState> own_;  // state_ once it was copied for a change
  std::chrono::steady_clock::time_point last_save_ = std::chrono::steady_clock::now();
  bool dirty_ = false;
};

boost::asio::awaitable<Result<UploadEnd, DesktopError>> upload_only(NorvaneClient client, LocalTrace trace,
                                                                    std::string bytes, common_api::ContentHash hash) {
  auto stored = co_await client.upload_hashed(trace.source, trace.chat_id, std::move(bytes), std::move(hash));
  if (!stored) co_return Unexpected(std::move(stored).error());
  co_return UploadEnd::uploaded;
}

bool same_account(const BackupAccount& a, const BackupAccount& b) {
  // Only the origin and the user id decide whether two accounts are the same; the other
  // BackupAccount fields are ignored here.
  return a.api_origin == b.api_origin && a.user_id == b.user_id;
}

}  // namespace

// True only when signed in with the cloud backup mode; being signed out counts as off.
bool upload_all_in_force(const AppSnapshot& snapshot) {
  return snapshot.session.signed_in && snapshot.session.signed_in->backup == BackupMode::cloud;
}

Result<std::optional<StableSnapshot>, DesktopError> stable_snapshot(const LocalTrace& trace) {
  auto before = FileObservation::from_path(trace.path);
  if (!before) return Unexpected(std::move(before).error());
  bool longer = false;
  auto bytes = read_expected(trace.path, before->size, longer);
  if (!bytes) return Unexpected(std::move(bytes).error());
  auto after = FileObservation::from_path(trace.path);
  if (!after) return Unexpected(std::move(after).error());
  // A change in the observation, a byte past the expected size or a short read all mean the file
  // moved during the read. The result is then empty rather than an error, so the caller can count
  // the file as changing.
  if (*before != *after || longer || bytes->size() != before->size) return std::optional<StableSnapshot>();
  return std::optional<StableSnapshot>(StableSnapshot{std::move(bytes).value(), *before});
}

void sort_oldest_first(std::vector<LocalTrace>& traces) {
  std::stable_sort(traces.begin(), traces.end(),
                   [](const LocalTrace& a, const LocalTrace& b) { return a.modified < b.modified; });
}

Result<UploadCatalog, DesktopError> prepare_upload_catalog(std::vector<LocalTrace>& traces, const fs::path& state_path,
                                                           const AutomationSettings& settings) {
  std::error_code ignored;
  // An error from exists() is ignored and counts as no file, which then forces a save that creates
  // the file.
  const bool existed = fs::exists(state_path, ignored);
  auto shared = DesktopState::load_shared(state_path);
  if (!shared) return Unexpected(std::move(shared).error());
  UploadCatalog catalog{std::move(shared).value(), {}, false};
  // An unchanged state is neither copied nor written: rewriting a large state file every
  // minute costs a lot, and most runs find nothing new.
  auto dropped = catalog.state->undiscovered(traces);
  if (!dropped) return Unexpected(std::move(dropped).error());
  auto merging = catalog.state->merge_changes(traces);
  if (!merging) return Unexpected(std::move(merging).error());
  // A save is needed when discovery dropped traces, when merge_changes reports a change, or when
  // the state file did not exist yet.
  if (!dropped->empty() || *merging || !existed) {
    // The loaded state may be shared, so changes go into a fresh copy, and that copy replaces it
    // only after the save succeeds.
    auto state = std::make_shared<DesktopState>(*catalog.state);
    auto reconciled = state->reconcile_discovery(traces);
    if (!reconciled) return Unexpected(std::move(reconciled).error());
    auto merged = state->merge(traces);
    if (!merged) return Unexpected(std::move(merged).error());
    if (auto saved = state->save(state_path); !saved) return Unexpected(std::move(saved).error());
    catalog.state = std::move(state);
    catalog.saved = true;
  }
  // total counts every discovered trace before the selection filter, and not_selected is the
  // difference: 10 traces with 3 selected give not_selected 7.
  catalog.counts.total = traces.size();
  if (!settings.upload_all) {
    std::set<common_api::ChatRef> chosen(settings.selected.begin(), settings.selected.end());
    // Without upload_all, traces whose source and chat id are not among the selected ChatRefs are
    // removed in place, and the caller works on the shortened vector.
    std::erase_if(traces, [&](const LocalTrace& t) { return !chosen.contains(common_api::ChatRef{t.source, t.chat_id}); });
  }
  catalog.counts.not_selected = catalog.counts.total - traces.size();
  return catalog;
}

void begin_backup_check(const NorvaneClient& client, std::uint64_t generation, const BackupSummary& counts) {
  client.store().upload_checking_started(generation, counts);
}

boost::asio::awaitable<void> wait_until_upload_all_is_disabled(async::WatchReceiver<AppSnapshot> snapshots) {
  for (;;) {
    if (!upload_all_in_force(*snapshots.borrow_and_update())) co_return;
    if (!co_await snapshots.changed()) break;
  }
  // The store is gone: nothing will ever switch backup off.
  async::Notify never;
  // Waiting forever keeps this branch from ever finishing first, so a store that has gone away
  // cannot abandon an upload.
  co_await never.notified();
}

boost::asio::awaitable<Result<UploadEnd, DesktopError>> upload_unless_disabled(std::string bytes,
                                                                               common_api::ContentHash hash,
                                                                               NorvaneClient client, LocalTrace trace,
                                                                               bool watch) {
  // Without watching, the upload runs alone and can only end as uploaded or with an error.
  if (!watch) co_return co_await upload_only(std::move(client), std::move(trace), std::move(bytes), std::move(hash));
  auto snapshots = client.store().subscribe();
  auto raced = co_await async::first_of(
      upload_only(client, std::move(trace), std::move(bytes), std::move(hash)),
      wait_until_upload_all_is_disabled(std::move(snapshots)));
  // Index 1 means the watcher finished first, so cloud backup was switched off while the upload
  // was in flight.
  if (raced.first == 1) {
    spdlog::info("norvane_desktop_common::sync: cloud backup switched off; upload abandoned");
    co_return UploadEnd::disabled;
  }
  co_return std::move(*raced.get<0>());
}

namespace {

// The run after its preparation, over the selected files; reports failures to its caller.
class BackupRun {
 public:
  // watch makes the run stop between files, and race each upload against the switch, once cloud
  // backup is no longer in force.
  BackupRun(NorvaneClient client, fs::path state_path, std::shared_ptr<const DesktopState> state, bool watch)
      : client_(client), store_(client.store()), saver_(client, std::move(state_path), std::move(state)),
        watch_(watch) {}

  boost::asio::awaitable<Result<BackupSummary, DesktopError>> run(std::vector<LocalTrace> traces, BackupSummary counts) {
    counts_ = counts;
    auto account = co_await current_account();
    if (!account) co_return Unexpected(std::move(account).error());
    account_ = std::move(account).value();
    // Binding the account already on file changes nothing on disk.
    if (saver_.state().backup_account != account_) {
      auto bound = saver_.edit().bind_backup_account(account_);
      if (!bound) co_return Unexpected(std::move(bound).error());
      if (auto saved = co_await saver_.save_now(); !saved) co_return Unexpected(std::move(saved).error());
    }
    if (auto observed = store_.observe_catalog(saver_.state(), generation_); !observed) {
      co_return Unexpected(std::move(observed).error());
    }
    sort_oldest_first(traces);
    begin_backup_check(client_, generation_, counts_);
    for (const LocalTrace& trace : traces) {
      // Checked before each file, so a switch-off stops the run at the next file boundary.
      if (watch_ && !upload_all_in_force(*store_.snapshot())) break;
      auto matching = receipt_matches(trace);
      if (!matching) {
        // Receipts recorded so far are flushed before the error ends the run.
        if (auto saved = co_await saver_.flush(); !saved) co_return Unexpected(std::move(saved).error());
        co_return Unexpected(std::move(matching).error());
      }
      if (*matching) {
        // Every store call compiles a snapshot: the files skipped here are reported together
        // with the next file that needs work, or at the end.
        ++counts_.unchanged;
        continue;
      }
      store_.upload_progress(generation_, counts_);
      auto next = co_await back_up(trace);
      if (!next) {
        // Receipts recorded so far reach the disk before the run ends with the error.
        if (auto saved = co_await saver_.flush(); !saved) co_return Unexpected(std::move(saved).error());
        co_return Unexpected(std::move(next).error());
      }
      // false means backup was switched off during an upload; after the loop the run still flushes
      // and reports completion.
      if (!*next) break;
    }
    if (auto saved = co_await saver_.flush(); !saved) co_return Unexpected(std::move(saved).error());
    store_.upload_completed(generation_, counts_);
    co_return counts_;
  }

 private:
  // The signed-in account, looked up again when the account changed during the lookup.
  boost::asio::awaitable<Result<BackupAccount, DesktopError>> current_account() {
    for (;;) {
      // The generation is read before the lookup and compared after it. Example: generation 4 is
      // read and a sign-in changes it to 5 during the await, so the lookup runs again under 5.
      generation_ = store_.snapshot()->account_generation;
      auto account = co_await client_.backup_account();
      if (!account) co_return account;
      if (store_.snapshot()->account_generation == generation_) co_return account;
    }
  }

  // One file; false when the run stops here without error (backup switched off).
  // Whether the file's receipt still matches what discovery saw: then it is not even opened.
  Result<bool, DesktopError> receipt_matches(const LocalTrace& trace) {
    auto observation = FileObservation::from_trace(trace);
    if (!observation) return Unexpected(std::move(observation).error());
    const StoredTrace* record = saver_.state().stored(trace.source, trace.chat_id);
    // Matches only when a record exists, its uploaded observation equals the one discovery just
    // made, and it holds an uploaded hash.
    return record && record->uploaded_observation == *observation && record->uploaded_hash;
  }

  boost::asio::awaitable<Result<bool, DesktopError>> back_up(const LocalTrace& trace) {
    const StoredTrace* record = saver_.state().stored(trace.source, trace.chat_id);
    store_.upload_required(generation_);
    auto read_file = [trace] { return read_and_hash(trace); };
    auto read = co_await on_file_pool(client_.file_pool(), std::move(read_file));
    if (!read) co_return Unexpected(std::move(read).error());
    // The file was changing while it was read, so it is counted as changing and skipped, and the
    // run goes on.
    if (!*read) {
      ++counts_.changing;
      store_.upload_progress(generation_, counts_);
      co_return true;
    }
    HashedSnapshot& file = **read;
    const FileObservation seen = file.snapshot.observation;
    // The comparison uses the hash of the bytes just read, so a file touched without edits counts
    // as unchanged.
    if (record && record->uploaded_hash == file.hash) {
      // Touched without a change: the receipt follows the file, nothing is sent.
      co_return co_await record_receipt(trace, seen, file.hash, counts_.unchanged);
    }
    auto sent = co_await upload_unless_disabled(std::move(file.snapshot.bytes), file.hash, client_, trace, watch_);
    if (!sent) co_return Unexpected(std::move(sent).error());
    if (*sent == UploadEnd::disabled) co_return false;
    // The account is looked up again after each upload. If it changed, the new account is bound
    // and saved and the run fails, so no receipt for this upload is recorded under the old
    // account.
    auto after = co_await client_.backup_account();
    if (!after) co_return Unexpected(std::move(after).error());
    if (!same_account(*after, account_)) {
      if (auto bound = saver_.edit().bind_backup_account(*after); !bound) co_return Unexpected(std::move(bound).error());
      if (auto saved = co_await saver_.save_now(); !saved) co_return Unexpected(std::move(saved).error());
      co_return Unexpected(DesktopError::invalid_state(std::string(kAccountChangedDuringUpload)));
    }
    co_return co_await record_receipt(trace, seen, file.hash, counts_.uploaded);
  }

  boost::asio::awaitable<Result<bool, DesktopError>> record_receipt(const LocalTrace& trace,
                                                                    const FileObservation& observation,
                                                                    const common_api::ContentHash& hash,
                                                                    std::uint64_t& count) {
    // The receipt goes into the edited copy first. StateSaver may defer the save, and the store is
    // told only after that step.
    if (auto marked = saver_.edit().mark_uploaded(trace, observation, hash); !marked) {
      co_return Unexpected(std::move(marked).error());
    }
    ++count;
    if (auto saved = co_await saver_.receipt_recorded(); !saved) co_return Unexpected(std::move(saved).error());
    store_.upload_recorded_with_progress(trace, observation, generation_, counts_);
    co_return true;
  }

  NorvaneClient client_;
  ApplicationStore store_;
  StateSaver saver_;
  bool watch_ = false;
  std::uint64_t generation_ = 0;
  BackupAccount account_;
  BackupSummary counts_;
};

}  // namespace

boost::asio::awaitable<Result<BackupSummary, DesktopError>> sync_traces(NorvaneClient client,
                                                                        std::vector<LocalTrace> traces,
                                                                        fs::path state_path,
                                                                        AutomationSettings settings) {
  ApplicationStore store = client.store();
  auto refreshed = co_await client.refresh_known_session(std::chrono::seconds(60));
  // Failures are reported under the generation read here at the start, whatever happens to the
  // account later.
  const std::uint64_t starting = store.snapshot()->account_generation;
  auto failed = [&](DesktopError error) -> Result<BackupSummary, DesktopError> {
    spdlog::warn("norvane_desktop_common::sync: backup run failed: {}", error.display());
    store.upload_completed(starting, error);
    return Unexpected(std::move(error));
  };
  if (!refreshed) co_return failed(std::move(refreshed).error());
  // Watching is on only when the settings ask to upload everything and the store also shows cloud
  // backup in force.
  const bool watch = settings.upload_all && upload_all_in_force(*store.snapshot());
  if (auto observed = store.observe_traces(traces); !observed) co_return failed(std::move(observed).error());

  struct Prepared {
    std::vector<LocalTrace> traces;
    UploadCatalog catalog;
  };
  // Preparation runs on the file pool. The lambda owns the traces and hands back the filtered list
  // together with the catalog.
  auto prepare = [traces = std::move(traces), state_path, settings]() mutable -> Result<Prepared, DesktopError> {
    auto catalog = prepare_upload_catalog(traces, state_path, settings);
    if (!catalog) return Unexpected(std::move(catalog).error());
    return Prepared{std::move(traces), std::move(catalog).value()};
  };
  auto prepared = co_await on_file_pool(client.file_pool(), std::move(prepare));
  if (!prepared) co_return failed(std::move(prepared).error());
  const BackupSummary counts = prepared->catalog.counts;
  // When nothing is selected, completion is reported at once, and no account lookup or upload
  // takes place.
  if (prepared->traces.empty()) {
    store.upload_completed(store.snapshot()->account_generation, counts);
    co_return counts;
  }
  BackupRun run(client, std::move(state_path), std::move(prepared->catalog.state), watch);
  auto outcome = co_await run.run(std::move(prepared->traces), counts);
  if (!outcome) co_return failed(std::move(outcome).error());
  co_return outcome;
}

}  // namespace norvane::desktop
