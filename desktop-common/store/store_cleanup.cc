// The store's cleanup preview, cleanup page and removal steps.
#include <algorithm>
#include <chrono>
#include <limits>

#include "common/unicode.h"
#include "common/saturating.h"
#include "desktop-common/store/application_store.h"

namespace norvane::desktop {

using common_api::ChatRef;
namespace {

// Ceiling for the counters below, which stop at this value instead of wrapping back to zero.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Whether a file changed at `modified` is old enough for `scope` at `now` (seconds since 1970).
bool old_enough(CleanupScope scope, const FileObservation& modified, std::int64_t now) {
  // A zero minimum passes every file, even with a bad clock; otherwise a clock before 1970 or a
  // modification time after `now` fails, which also keeps the unsigned subtraction from
  // underflowing. Example: minimum 86400, now 200000, modified 100000 gives 100000 >= 86400, so
  // the file is old enough.
  std::uint64_t least = minimum_age_seconds(scope);
  if (least == 0) return true;
  if (now < 0) return false;
  auto now_seconds = static_cast<std::uint64_t>(now);
  if (modified.modified_seconds > now_seconds) return false;
  return now_seconds - modified.modified_seconds >= least;
}

}  // namespace

// Draws the number for a new preview; the start and install steps below compare against it, so any
// later request makes earlier numbers stale.
std::uint64_t ApplicationStore::cleanup_preview_requested() {
  return commit([](StoreData& data) {
    if (data.cleanup_preview_request != kMax) ++data.cleanup_preview_request;
    return data.cleanup_preview_request;
  });
}

// Marks the store busy checking only if `number` is still the latest request.
bool ApplicationStore::cleanup_preview_started(std::uint64_t number) {
  return commit([&](StoreData& data) {
    if (number != data.cleanup_preview_request) return false;
    data.activities.cleanup = Activity::cleaning_up;
    data.cleanup = CleanupUpdate::checking();
    return true;
  });
}

CleanupPreview ApplicationStore::indexed_cleanup_preview(CleanupScope scope) const {
  // Copies the catalog and backup facts under the read and searches them outside it; the
  // persistent maps share structure, so the copies are cheap.
  auto [entries, facts] = read([](const StoreData& data) { return std::pair(data.entries, data.backup_facts); });
  std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  return find_cleanup_candidates(entries, facts, scope, now);
}

// A chat qualifies only if it is local, has an observation, was uploaded, its upload's observation
// equals its current one (unchanged since upload), and it is old enough for `scope`.
CleanupPreview find_cleanup_candidates(const CatalogMap& entries, const BackupFactMap& facts, CleanupScope scope,
                                       std::int64_t now) {
  struct Candidate {
    const ChatEntry* entry;
  };
  std::vector<Candidate> candidates;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    const ChatEntry& entry = it.value();
    if (!entry.observation || !entry.local) continue;
    const BackupFact* fact = facts.find(it.key());
    if (!fact || !fact->uploaded || fact->observation != entry.observation) continue;
    if (!old_enough(scope, *entry.observation, now)) continue;
    candidates.push_back({&entry});
  }
  // Newest first by seconds, then nanoseconds; the stable sort keeps catalog order for exact ties.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    const FileObservation& x = *a.entry->observation;
    const FileObservation& y = *b.entry->observation;
    if (x.modified_seconds != y.modified_seconds) return x.modified_seconds > y.modified_seconds;
    return x.modified_nanos > y.modified_nanos;
  });
  CleanupPreview preview;
  preview.files = candidates.size();
  for (const Candidate& candidate : candidates) {
    preview.chats.push_back(candidate.entry->chat_ref);
    // The byte total saturates instead of wrapping.
    preview.bytes = saturating_add(preview.bytes, candidate.entry->observation->size);
  }
  return preview;
}

// Installs the preview only for the current request: stores the candidates as catalog keys and
// resets the cleanup page to page 0 with the uploaded filter. Example: 130 candidates with a page
// size of 50 give 50 page keys and a total of 130.
bool ApplicationStore::cleanup_preview_if_current(std::uint64_t number, CleanupUpdate update, CleanupScope scope,
                                                  const std::vector<ChatRef>& chats) {
  return commit([&](StoreData& data) {
    if (number != data.cleanup_preview_request) return false;
    data.cleanup = std::move(update);
    data.activities.cleanup = Activity::idle;
    data.cleanup_candidates.clear();
    for (const ChatRef& chat : chats) data.cleanup_candidates.push_back(catalog_key(chat.source, chat.chat_id.str()));
    data.cleanup_request = PageRequest{};
    data.cleanup_request.filter = ChatFilter::uploaded;
    std::size_t shown = std::min<std::size_t>(data.cleanup_candidates.size(), kPageSize);
    data.cleanup_page_keys.assign(data.cleanup_candidates.begin(), data.cleanup_candidates.begin() + shown);
    data.cleanup_total = data.cleanup_candidates.size();
    data.cleanup_scope = scope;
    return true;
  });
}

// Filters the candidates by a case-insensitive substring match on the trimmed query; an empty
// query keeps every key, but a non-empty one drops keys no longer in the catalog.
DesktopStatus ApplicationStore::request_cleanup_page(std::uint64_t number, std::string query) {
  if (query.size() > kMaxQueryBytes) return Unexpected(DesktopError::invalid_state("Cleanup search is too long."));
  auto [entries, candidates] = read([](const StoreData& data) { return std::pair(data.entries, data.cleanup_candidates); });
  std::string text = common::to_lower(common::trim_white_space(query));
  std::vector<std::string> kept;
  for (std::string& key : candidates) {
    if (!text.empty()) {
      const ChatEntry* entry = entries.find(key);
      if (!entry || common::to_lower(entry->title).find(text) == std::string::npos) continue;
    }
    kept.push_back(std::move(key));
  }
  // Bounds the page number before it is multiplied by the page size.
  if (number > kMaxPageNumber) return Unexpected(DesktopError::invalid_state("Cleanup page is too large."));
  commit([&](StoreData& data) {
    PageRequest& request = data.cleanup_request;
    request.number = number;
    request.query = std::move(query);
    // A new request id per call, saturating at the ceiling.
    if (request.request_id != kMax) ++request.request_id;
    request.size = kPageSize;
    data.cleanup_page_keys.clear();
    // Example: page 2 with a page size of 50 takes kept keys 100 to 149; a start past the end
    // leaves the page empty.
    std::uint64_t start = number * kPageSize;
    for (std::uint64_t i = start; i < kept.size() && i - start < kPageSize; ++i) data.cleanup_page_keys.push_back(kept[i]);
    data.cleanup_total = kept.size();
  });
  return {};
}

// Keeps the counts of a ready or already-removing state; otherwise it counts the candidates and
// starts bytes at zero.
void ApplicationStore::cleanup_removal_started() {
  commit([](StoreData& data) {
    CleanupUpdate& state = data.cleanup;
    bool keep = state.state == CleanupState::removing || state.state == CleanupState::ready;
    std::uint64_t files = keep ? state.files : data.cleanup_candidates.size();
    std::uint64_t bytes = keep ? state.bytes : 0;
    data.activities.cleanup = Activity::cleaning_up;
    data.cleanup = CleanupUpdate::removing(files, bytes);
  });
}

// Candidates whose catalog entry has since gone are skipped.
std::vector<ChatRef> ApplicationStore::cleanup_targets() const {
  return read([](const StoreData& data) {
    std::vector<ChatRef> targets;
    for (const std::string& key : data.cleanup_candidates) {
      if (const ChatEntry* entry = data.entries.find(key)) targets.push_back(entry->chat_ref);
    }
    return targets;
  });
}

// A ready outcome keeps the candidates for the removal that follows; any other outcome clears
// them.
void ApplicationStore::cleanup(CleanupUpdate update) {
  commit([&](StoreData& data) {
    bool ready = update.state == CleanupState::ready;
    data.cleanup = std::move(update);
    data.activities.cleanup = Activity::idle;
    if (!ready) data.cleanup_candidates.clear();
  });
}

}  // namespace norvane::desktop
