// How current each owner's index is, and the coverage notice local search shows from it.

#include <mutex>

#include "desktop-common/local_index/local_index.h"
#include "desktop-common/local_index/local_index_shared.h"

namespace norvane::desktop {

// operator[] creates a default entry for an owner seen for the first time. The flag lets the
// notice tell a first pass under way from an index never checked.
void LocalIndex::mark_pass_running() const {
  std::lock_guard lock(shared_->freshness_mutex);
  shared_->freshness[owner_.bytes].pass_running = true;
}

void LocalIndex::update_freshness(std::uint64_t errors, std::uint64_t deferred) const {
  std::lock_guard lock(shared_->freshness_mutex);
  IndexFreshness& entry = shared_->freshness[owner_.bytes];
  // Counts reported during a pass only grow, so a later, smaller report never hides errors already
  // seen; finish_pass replaces both.
  entry.errors = std::max(entry.errors, errors);
  entry.deferred = std::max(entry.deferred, deferred);
}

void LocalIndex::finish_pass(std::uint64_t errors, std::uint64_t deferred, bool owner_changed,
                             std::chrono::steady_clock::time_point started) const {
  std::lock_guard lock(shared_->freshness_mutex);
  IndexFreshness& entry = shared_->freshness[owner_.bytes];
  entry.pass_running = false;
  entry.errors = errors;
  entry.deferred = deferred;
  // Only a clean pass counts. It is dated from its start, not its end, so a chat changed while it
  // ran is not counted as covered.
  if (errors == 0 && deferred == 0 && !owner_changed) entry.last_complete_pass = started;
}

IndexFreshness LocalIndex::freshness() const {
  std::lock_guard lock(shared_->freshness_mutex);
  return shared_->freshness[owner_.bytes];
}

// Errors outrank deferred chats, and both outrank the state of the passes.
std::optional<IndexCoverageNotice> LocalIndex::freshness_notice(std::chrono::steady_clock::time_point now) const {
  const IndexFreshness entry = freshness();
  if (entry.errors > 0) return IndexCoverageNotice{IndexCoverageKind::errors, entry.errors};
  if (entry.deferred > 0) return IndexCoverageNotice{IndexCoverageKind::deferred, entry.deferred};
  if (!entry.last_complete_pass) {
    return IndexCoverageNotice{entry.pass_running ? IndexCoverageKind::first_pass_running : IndexCoverageKind::not_checked,
                               0};
  }
  // A `now` earlier than the pass start gives zero, never a negative age. Example: 1000 s elapsed
  // is more than 900, so the notice is stale with 1000 / 60 = 16 minutes.
  const auto elapsed = std::max(now - *entry.last_complete_pass, std::chrono::steady_clock::duration::zero());
  if (elapsed <= std::chrono::seconds(900)) return std::nullopt;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  return IndexCoverageNotice{IndexCoverageKind::stale, static_cast<std::uint64_t>(seconds / 60)};
}

}  // namespace norvane::desktop
