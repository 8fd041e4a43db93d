/*
 * Keeps the local catalog of chats found on disk, with each chat's upload and index receipts, and
 * moves it between memory and the state file. `load` reads through catalog_file, decodes the JSON,
 * validates it and migrates version 1 to 2 by dropping upload receipts. `load_shared` keeps one
 * parsed state in a process-wide slot, keyed by path and file identity. Discovery results come in
 * through `merge` and `reconcile_discovery`, each with a read-only dry run (`merge_changes`,
 * `undiscovered`), and two files claiming one chat are refused. Receipts are set by `mark_indexed`
 * and `mark_uploaded` and wiped by `bind_backup_account`, `prepare_index_receipts` and the two
 * clear methods; `save` refuses any state that fails `validate`.
 */
#include "desktop-common/state/desktop_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_set>

#include "common-api/json_text.h"
#include "common/codec/text.h"
#include "common/unicode.h"
#include "desktop-common/model/chat_entry.h"
#include "desktop-common/state/catalog_file.h"

namespace norvane::desktop {

namespace fs = std::filesystem;
using common_api::ChatId;
using common_api::ContentHash;
using common_api::SourceKind;

namespace {

// Labels for the JSON errors, so a decoding failure can be told from an encoding failure.
constexpr std::string_view kDecoding = "decoding local state";
constexpr std::string_view kEncoding = "encoding local state";
// A nanosecond part runs from 0 to 999999999; 1000000000 would already be a whole second.
constexpr std::uint32_t kMaxNanos = 999'999'999;

// A missing observation passes; a present one must keep its nanoseconds in range.
bool valid_nanos(const std::optional<FileObservation>& observation) {
  return !observation || observation->modified_nanos <= kMaxNanos;
}

// Whether a record breaks a rule that ties its fields together (the key and paths aside).
bool inconsistent(const DesktopState& state, const StoredTrace& trace) {
  // A project must be absolute ("src/app" fails), and a project id is allowed only beside a
  // project.
  if (trace.project && !fs::path(*trace.project).is_absolute()) return true;
  if (trace.project_id && !trace.project) return true;
  // An upload receipt is observation and hash together; in version 2 it also needs a backup
  // account, because the receipts belong to that account.
  if (trace.uploaded_observation.has_value() != trace.uploaded_hash.has_value()) return true;
  if (trace.uploaded_observation && state.version == 2 && !state.backup_account) return true;
  // An index receipt needs its hash, its message count and the state-wide receipt version; without
  // an observation, neither a hash nor a count may remain.
  if (trace.indexed_observation && (!trace.indexed_hash || !trace.indexed_messages || !state.index_receipt_version)) {
    return true;
  }
  if (!trace.indexed_observation && (trace.indexed_hash || trace.indexed_messages)) return true;
  return !valid_nanos(trace.uploaded_observation) || !valid_nanos(trace.indexed_observation);
}

// Returns a pointer into the map, or null when the chat is not catalogued; it stays valid until
// that key is erased.
StoredTrace* find(TraceMap& traces, const LocalTrace& trace) {
  auto it = traces.find(catalog_key(trace.source, trace.chat_id.str()));
  return it == traces.end() ? nullptr : &it->second;
}

// A recorded legacy identity gives way only to one taken from a recorded repository URL.
bool takes_project_id(const StoredTrace& stored, const LocalTrace& trace) {
  // A trace with no project id never overwrites. Otherwise it wins when it came from a remote,
  // when nothing is stored, or when the stored id is not legacy. So a stored legacy id holds
  // against an id taken from anything other than a remote.
  if (!trace.project_id) return false;
  return trace.project_from_remote || !stored.project_id || !common_api::is_legacy_repository(*stored.project_id);
}

}  // namespace

// Raised by `for_each_claim` when two discovered entries share one catalog key.
DesktopError second_claim(SourceKind source, const ChatId& chat_id) {
  return DesktopError::invalid_state("more than one local file claims " + std::string(to_string(source)) + " chat " +
                                     chat_id.str());
}

Result<DesktopState, DesktopError> DesktopState::load(const fs::path& path) {
  auto bytes = catalog_file::read(path);
  if (!bytes.ok()) return Unexpected(std::move(bytes).error());
  // A missing file gives the empty version 2 state.
  if (!*bytes) return DesktopState{};
  auto state = common_api::read_json_text<DesktopState>(**bytes);
  if (!state.ok()) return Unexpected(DesktopError::json(kDecoding, std::move(state).error()));
  // Validation runs before migration, so a version 1 file that carries a backup account is
  // refused, not migrated.
  if (auto valid = state->validate(); !valid.ok()) return Unexpected(std::move(valid).error());
  // Version 1 upload receipts belong to no account, so they are dropped. Only the value changes;
  // the file keeps version 1 until a save.
  if (state->version == 1) {
    state->clear_upload_receipts();
    state->version = 2;
  }
  return std::move(state).value();
}

namespace {

// The state file parsed last: one slot, since a process works with one state file.
struct SharedState {
  // Guards the three fields below it.
  std::mutex mutex;
  fs::path path;
  // The identity taken before the parse that produced `state`.
  catalog_file::Identity identity;
  // Points to const, so a holder can keep using it after the slot moves on to a newer state.
  std::shared_ptr<const DesktopState> state;
};

SharedState& shared_state() {
  // A function-local static, built once on first use, in a thread-safe way.
  static SharedState slot;
  return slot;
}

}  // namespace

Result<std::shared_ptr<const DesktopState>, DesktopError> DesktopState::load_shared(const fs::path& path) {
  // A missing file is never cached, so each call on a missing file builds a fresh empty state.
  auto before = catalog_file::identify(path);
  if (!before.ok()) return Unexpected(std::move(before).error());
  SharedState& slot = shared_state();
  if (before->exists) {
    std::lock_guard lock(slot.mutex);
    // A hit needs the same path and the same identity, and returns the very pointer handed out
    // before.
    if (slot.state && slot.path == path && slot.identity.same_as(*before)) return slot.state;
  }
  // The parse runs outside the lock, so other callers are not held up while it runs.
  auto loaded = load(path);
  if (!loaded.ok()) return Unexpected(std::move(loaded).error());
  auto state = std::make_shared<const DesktopState>(std::move(loaded).value());
  // Kept only when the file was the same one before and after the read.
  auto after = catalog_file::identify(path);
  // If the file changed during the read, the parsed bytes may not match `before`, and caching them
  // would keep handing out a stale state. A failed second identify only skips the caching; the
  // caller still gets the state.
  if (before->exists && after.ok() && after->same_as(*before)) {
    std::lock_guard lock(slot.mutex);
    slot.path = path;
    slot.identity = *before;
    slot.state = state;
  }
  return state;
}

Result<std::string, DesktopError> DesktopState::encode() const {
  // Paths may hold bytes that are not valid UTF-8, which JSON text cannot carry, so encoding fails
  // instead of writing them.
  std::string text = common::codec::to_text(*this);
  if (!common::is_valid_utf8(text)) {
    return Unexpected(DesktopError::json(kEncoding, Error("path contains invalid UTF-8 characters")));
  }
  return text;
}

Result<void, DesktopError> DesktopState::save(const fs::path& path) const {
  if (auto valid = validate(); !valid.ok()) return valid;
  fs::path dir = path.parent_path();
  // A bare "state.json" has no parent directory and is refused.
  if (dir.empty()) return Unexpected(DesktopError::invalid_state("state path has no parent directory"));
  // The directory must exist before the temporary file can be written beside the target.
  if (auto created = catalog_file::create_directories(dir); !created.ok()) return created;
  auto text = encode();
  if (!text.ok()) return Unexpected(std::move(text).error());
  // The name is unique per process only; catalog_file keeps saves of one path from overlapping.
  return catalog_file::save_private(path, *text, dir / (".state-" + std::to_string(::getpid()) + ".tmp"));
}

Result<void, DesktopError> DesktopState::validate() const {
  // Version 1 is still accepted here because `load` migrates it only after validating.
  if (version != 1 && version != 2) {
    return Unexpected(DesktopError::invalid_state("unsupported version " + std::to_string(version)));
  }
  if (index_receipt_version && *index_receipt_version != 1) {
    return Unexpected(DesktopError::invalid_state("unsupported local index receipt version"));
  }
  // A backup account is allowed only in version 2 and must itself be valid.
  if (backup_account) {
    if (version == 1) return Unexpected(DesktopError::invalid_state("legacy state cannot contain a backup account"));
    if (auto valid = backup_account->validate(); !valid.ok()) return valid;
  }
  for (const auto& [key, trace] : traces) {
    // The key must match the one computed from its own record, so key "codex/a" holding a record
    // for chat "b" fails. The original path must be absolute.
    if (key != catalog_key(trace.source, trace.chat_id.str()) || !fs::path(trace.original_path).is_absolute()) {
      return Unexpected(DesktopError::invalid_state("invalid trace catalog entry " + key));
    }
    if (inconsistent(*this, trace)) {
      return Unexpected(DesktopError::invalid_state("inconsistent trace catalog entry " + key));
    }
  }
  return {};
}

// Null when the chat is not catalogued; the pointer dies when that record is erased.
const StoredTrace* DesktopState::stored(SourceKind source, const ChatId& chat_id) const {
  auto it = traces.find(catalog_key(source, chat_id.str()));
  return it == traces.end() ? nullptr : &it->second;
}

namespace {

// Whether `merge` would change the record of a chat discovered again.
bool merge_differs(const StoredTrace& stored, const LocalTrace& trace) {
  // Path, parent and agent fields are always compared. The working directory and title are
  // compared only when the trace has them, because their absence never clears a stored value. The
  // project id is compared only where `takes_project_id` would let it replace the stored one.
  return stored.original_path != trace.path || (trace.cwd && stored.project != trace.cwd) ||
         (takes_project_id(stored, trace) && stored.project_id != trace.project_id) ||
         (trace.title && stored.title != trace.title) || stored.parent_chat_id != trace.parent_chat_id ||
         stored.agent_path != trace.agent_path || stored.agent_nickname != trace.agent_nickname;
}

// Calls `each(key, trace)` for every discovered chat, failing on a second file of one chat.
template <typename F>
Result<void, DesktopError> for_each_claim(const std::vector<LocalTrace>& found, F&& each) {
  // The set owns the keys. `each` gets a reference to an element, which stays valid through
  // rehashing because unordered_set nodes do not move.
  std::unordered_set<std::string> seen;
  seen.reserve(found.size());
  for (const LocalTrace& trace : found) {
    auto [key, fresh] = seen.insert(catalog_key(trace.source, trace.chat_id.str()));
    // Stops at the first duplicate. Entries earlier in the list have already gone through `each`,
    // so `merge` may have changed records before it fails.
    if (!fresh) return Unexpected(second_claim(trace.source, trace.chat_id));
    each(*key, trace);
  }
  return {};
}

}  // namespace

Result<bool, DesktopError> DesktopState::merge(const std::vector<LocalTrace>& found) {
  bool changed = false;
  auto merged = for_each_claim(found, [&](const std::string& key, const LocalTrace& trace) {
    auto it = traces.find(key);
    // A chat seen for the first time gets a record with no receipts.
    if (it == traces.end()) {
      StoredTrace record;
      record.source = trace.source;
      record.chat_id = trace.chat_id;
      record.original_path = trace.path;
      record.project = trace.cwd;
      record.project_id = trace.project_id;
      record.title = trace.title;
      record.parent_chat_id = trace.parent_chat_id;
      record.agent_path = trace.agent_path;
      record.agent_nickname = trace.agent_nickname;
      traces.emplace(key, std::move(record));
      changed = true;
      return;
    }
    StoredTrace& stored = it->second;
    // An unchanged record leaves `changed` as it was.
    if (!merge_differs(stored, trace)) return;
    // Path, parent and agent fields are replaced, even by none. Project and title are replaced
    // only when present. Receipts are kept.
    stored.original_path = trace.path;
    if (trace.cwd) stored.project = trace.cwd;
    if (takes_project_id(stored, trace)) stored.project_id = trace.project_id;
    if (trace.title) stored.title = trace.title;
    stored.parent_chat_id = trace.parent_chat_id;
    stored.agent_path = trace.agent_path;
    stored.agent_nickname = trace.agent_nickname;
    changed = true;
  });
  // On a duplicate, changes already made to earlier records stay in the value.
  if (!merged.ok()) return Unexpected(std::move(merged).error());
  return changed;
}

Result<bool, DesktopError> DesktopState::merge_changes(const std::vector<LocalTrace>& found) const {
  bool changed = false;
  auto checked = for_each_claim(found, [&](const std::string& key, const LocalTrace& trace) {
    // After the first difference only the duplicate check still matters, and for_each_claim keeps
    // running it, so a later duplicate still gives an error.
    if (changed) return;
    auto it = traces.find(key);
    changed = it == traces.end() || merge_differs(it->second, trace);
  });
  if (!checked.ok()) return Unexpected(std::move(checked).error());
  return changed;
}

Result<std::vector<std::string>, DesktopError> DesktopState::undiscovered(const std::vector<LocalTrace>& found) const {
  std::unordered_set<std::string> discovered;
  discovered.reserve(found.size());
  // Duplicates are not checked here; they only repeat a key in the set.
  for (const LocalTrace& trace : found) discovered.insert(catalog_key(trace.source, trace.chat_id.str()));
  std::vector<std::string> dropped;
  for (const auto& [key, trace] : traces) {
    if (discovered.contains(key)) continue;
    struct stat info {};
    // A file in a folder that cannot be searched is kept as it is: discovery skipped that folder.
    if (::stat(trace.original_path.c_str(), &info) == 0) {
      dropped.push_back(key);
    } else if (errno != ENOENT && errno != ENOTDIR && errno != EACCES) {
      return Unexpected(DesktopError::local_file(trace.original_path, std::error_code(errno, std::generic_category())));
    }
  }
  return dropped;
}

Result<bool, DesktopError> DesktopState::reconcile_discovery(const std::vector<LocalTrace>& found) {
  // Computed before any erase, so a stat error leaves every record in place.
  auto dropped = undiscovered(found);
  if (!dropped.ok()) return Unexpected(std::move(dropped).error());
  for (const std::string& key : *dropped) traces.erase(key);
  return !dropped->empty();
}

Result<void, DesktopError> DesktopState::mark_indexed(const LocalTrace& trace, const FileObservation& observation,
                                                      const ContentHash& hash, std::uint64_t messages) {
  // All three index fields are set together, keeping the receipt whole. A later `save` still fails
  // unless `index_receipt_version` is set (see `prepare_index_receipts`).
  StoredTrace* record = find(traces, trace);
  if (!record) return Unexpected(DesktopError::invalid_state("indexed trace is not catalogued"));
  record->indexed_observation = observation;
  record->indexed_hash = hash;
  record->indexed_messages = messages;
  return {};
}

Result<void, DesktopError> DesktopState::mark_uploaded(const LocalTrace& trace, const FileObservation& observation,
                                                       const ContentHash& hash) {
  // Matches the version 2 rule in `inconsistent`: an upload receipt without an account would fail
  // validation.
  if (!backup_account) return Unexpected(DesktopError::invalid_state("cannot record a backup without its account"));
  StoredTrace* record = find(traces, trace);
  if (!record) return Unexpected(DesktopError::invalid_state("uploaded trace is not catalogued"));
  record->uploaded_observation = observation;
  record->uploaded_hash = hash;
  return {};
}

Result<bool, DesktopError> DesktopState::bind_backup_account(const BackupAccount& account) {
  // An invalid account is refused and nothing changes.
  if (auto valid = account.validate(); !valid.ok()) return Unexpected(std::move(valid).error());
  // Binding the same account again keeps its receipts and reports no change.
  if (backup_account == account) return false;
  // Receipts are cleared before the new owner is set, so none from the previous account survives.
  clear_upload_receipts();
  backup_account = account;
  return true;
}

bool DesktopState::prepare_index_receipts(bool force) {
  // With version 1 already set and `force` false, the receipts stay and the result is false. When
  // the version is missing, or `force` is true, the receipts are cleared, the version becomes 1
  // and the result is true.
  if (!force && index_receipt_version == 1) return false;
  clear_index_receipts();
  index_receipt_version = 1;
  return true;
}

void DesktopState::clear_index_receipts() {
  // Clears every field of the index receipt on every record and keeps the records themselves.
  for (auto& [key, trace] : traces) {
    trace.indexed_observation.reset();
    trace.indexed_hash.reset();
    trace.indexed_messages.reset();
  }
}

void DesktopState::clear_upload_receipts() {
  for (auto& [key, trace] : traces) {
    trace.uploaded_observation.reset();
    trace.uploaded_hash.reset();
  }
}

}  // namespace norvane::desktop
