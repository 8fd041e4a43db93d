// The store's account, backup, agent setup, preference, Turbo and updater operations.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "common/unicode.h"
#include "desktop-common/model/project_info.h"
#include "desktop-common/store/application_store.h"
#include "desktop-common/store/snapshot_compilation.h"

namespace norvane::desktop {
namespace {

// Drops in-progress counters, the checking flag, and the last backup status together. It runs when
// uploading everything is switched off and when the account changes.
void clear_upload_progress(StoreData& data) {
  data.upload_metrics.reset();
  data.upload_checking = false;
  data.upload_status.reset();
}

// Returns the maximum instead of wrapping. For example, a=2 and b=max gives max rather than max*2
// mod 2^64.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

// Whether recording this upload can change the chats page, which then must be answered again.
bool uploaded_page_needs_refresh(const std::string& key, const CatalogMap& entries, const BackupFactMap& facts,
                                 const PageRequest& request) {
  // Only the uploaded filter can gain a row when a chat is first recorded as uploaded.
  if (request.filter != ChatFilter::uploaded) return false;
  // A chat already recorded as uploaded is already in that list, so its place does not change.
  if (const BackupFact* fact = facts.find(key); fact && fact->uploaded) return false;
  // With a search query the position cannot be worked out here, so the page is always answered
  // again.
  if (!common::trim_white_space(request.query).empty()) return true;
  const ChatEntry* entry = entries.find(key);
  if (!entry) return false;
  // A page limited to another project cannot show this chat.
  if (request.project_id && project_key(entry->project) != *request.project_id) return false;
  struct Item {
    std::optional<ModifiedAt> time;
    const std::string* id;
  };
  // Rebuilds the uploaded list as it will be after this upload: every uploaded chat plus this one.
  std::vector<Item> items;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    const BackupFact* fact = facts.find(it.key());
    if (it.key() == key || (fact && fact->uploaded)) items.push_back({it.value().modified_at, &it.key()});
  }
  // Chats with a time come first, newest first; ties and chats without a time are ordered by key.
  // The stable sort keeps the result fixed for equal data.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.time.has_value() != b.time.has_value()) return a.time.has_value();
    if (a.time && *a.time != *b.time) return *a.time > *b.time;
    return *a.id < *b.id;
  });
  auto found = std::find_if(items.begin(), items.end(), [&](const Item& item) { return *item.id == key; });
  if (found == items.end()) return false;
  std::uint64_t position = found - items.begin();
  // The number of rows to check is size times (number + 2), with both steps saturating. Example:
  // size 50 and number 0 give 100, so a chat at position 30 triggers a refresh and one at 120 does
  // not.
  std::uint64_t pages = request.number > std::numeric_limits<std::uint64_t>::max() - 2 ? std::numeric_limits<std::uint64_t>::max()
                                                                                       : request.number + 2;
  return position < saturating_mul(request.size, pages);
}

}  // namespace

// `commit` returns the lambda's result, so `changed` leaves the commit. Bumping the generation
// makes every later callback carrying the old generation a no-op. Counters are zeroed but a
// progress total is kept, and cleanup state starts over. The account is stored even when equal,
// and a present account clears the account status. Queries are woken only on a real change.
void ApplicationStore::account_changed(std::optional<std::string> account) {
  bool changed = commit([&](StoreData& data) {
    bool changed = data.session_account != account;
    if (changed) {
      ++data.account_generation;
      IndexMetrics& metrics = data.local_metrics;
      metrics.checked = metrics.changing = metrics.new_messages = metrics.errors = 0;
      if (metrics.progress) metrics.progress->completed = 0;
      data.local_error.reset();
      data.indexing_account_generation.reset();
      data.indexing_unchanged = false;
      clear_upload_progress(data);
      data.preferences_loaded = false;
      data.cleanup = CleanupUpdate::idle();
      data.activities.cleanup = Activity::idle;
      data.cleanup_candidates.clear();
      data.cleanup_page_keys.clear();
      data.cleanup_request = PageRequest{};
      data.cleanup_total = 0;
      catalog_changed(data);
    }
    data.session_account = std::move(account);
    if (data.session_account) data.account_status.reset();
    return changed;
  });
  if (changed) wake_queries();
}

// Ignored for a stale account or when uploading everything is off, so no progress appears for a
// run the user turned off.
void ApplicationStore::upload_checking_started(std::uint64_t account_generation, const BackupSummary& summary) {
  commit([&](StoreData& data) {
    if (account_generation != data.account_generation || !data.upload_all) return;
    data.upload_metrics = summary;
    data.upload_checking = true;
  });
}

// Clears only the checking flag; the counters stay until the run completes.
void ApplicationStore::upload_required(std::uint64_t account_generation) {
  commit([&](StoreData& data) {
    if (account_generation == data.account_generation) data.upload_checking = false;
  });
}

void ApplicationStore::upload_progress(std::uint64_t account_generation, const BackupSummary& summary) {
  commit([&](StoreData& data) {
    if (account_generation == data.account_generation && data.upload_all) data.upload_metrics = summary;
  });
}

// Ends the run even when uploading everything has been switched off meanwhile, so its outcome
// still shows.
void ApplicationStore::upload_completed(std::uint64_t account_generation, const BackupOutcome& outcome) {
  commit([&](StoreData& data) {
    if (account_generation != data.account_generation) return;
    data.upload_metrics.reset();
    data.upload_checking = false;
    data.upload_status = StatusLine::backup_result(outcome);
  });
}

// The refresh decision is worked out from copies read outside the commit. The commit applies it
// only if the chats request is still the one that was read, so a newer request is not bumped by a
// stale decision.
void ApplicationStore::upload_recorded_with_progress(const LocalTrace& trace, const FileObservation& observation,
                                                     std::uint64_t account_generation, const BackupSummary& summary) {
  std::string key = catalog_key(trace.source, trace.chat_id.str());
  auto [entries, facts, request] = read([](const StoreData& data) {
    return std::tuple(data.entries, data.backup_facts, data.chat_request);
  });
  bool refresh = uploaded_page_needs_refresh(key, entries, facts, request);
  // A named copy: clang 14 cannot capture a structured binding.
  const auto request_id = request.request_id;
  commit([&](StoreData& data) {
    if (account_generation != data.account_generation) return;
    // Marks the chat as uploaded at this file observation.
    data.backup_facts.insert_or_assign(key, BackupFact{observation, true});
    invalidate_cleanup_preview(data);
    if (refresh && data.chat_request.request_id == request_id) ++data.catalog_revision;
    // Progress counters are kept only while uploading everything is on, matching
    // `upload_progress`.
    if (data.upload_all) data.upload_metrics = summary;
  });
  if (refresh) wake_queries();
}

// Counts a preference save in flight. Each `preference_saved` or `preference_failed` takes one
// back, never below zero.
void ApplicationStore::upload_all_requested(bool upload_all) {
  commit([&](StoreData& data) {
    ++data.preferences_pending;
    data.upload_all = upload_all;
    if (!upload_all) clear_upload_progress(data);
  });
}

// Does nothing once the catalog is loaded. The first read error is returned before anything is
// published. Settings are published as not saved, so the pending count stays put and preferences
// are not marked loaded.
DesktopStatus ApplicationStore::load(const std::string& state_path, const SavedStateReader& reader) {
  if (snapshot()->catalog_loaded) return {};
  auto settings = reader.settings(AutomationSettings::path_for_state(state_path).string());
  if (!settings.ok()) return Unexpected(std::move(settings).error());
  auto state = reader.state(state_path);
  if (!state.ok()) return Unexpected(std::move(state).error());
  publish_preferences(*settings, false);
  return observe_catalog(*state, snapshot()->account_generation);
}

// Publishing settings also sets upload_all, so a confirmed save replaces any optimistic value set
// by `upload_all_requested`.
void ApplicationStore::publish_preferences(const AutomationSettings& settings, bool saved) {
  commit([&](StoreData& data) {
    if (saved) {
      if (data.preferences_pending > 0) --data.preferences_pending;
      data.preferences_loaded = true;
    }
    data.automation = settings;
    data.upload_all = settings.upload_all;
    if (!settings.upload_all) clear_upload_progress(data);
  });
}

void ApplicationStore::preference_saved(const AutomationSettings& settings) { publish_preferences(settings, true); }

// Reverts upload_all to the last published settings, undoing the optimistic change.
void ApplicationStore::preference_failed() {
  commit([](StoreData& data) {
    if (data.preferences_pending > 0) --data.preferences_pending;
    data.upload_all = data.automation.upload_all;
  });
}

// Each host has its own flag, so setups for both hosts can run at once.
void ApplicationStore::mcp_setup_started(McpTarget host) {
  commit([&](StoreData& data) {
    (host == McpTarget::codex ? data.mcp_setup.codex : data.mcp_setup.claude_code) = true;
    data.activities.setup = Activity::installing_mcp;
    data.setup_status = StatusLine::connecting_agent(host);
  });
}

// Activity stays installing while the other host's setup runs. Example: both start and codex
// finishes; the activity stays installing_mcp and the status shows codex's line.
void ApplicationStore::mcp_setup_finished(McpTarget host, StatusLine line) {
  commit([&](StoreData& data) {
    bool codex = host == McpTarget::codex;
    (codex ? data.mcp_setup.codex : data.mcp_setup.claude_code) = false;
    bool other_running = codex ? data.mcp_setup.claude_code : data.mcp_setup.codex;
    data.activities.setup = other_running ? Activity::installing_mcp : Activity::idle;
    data.setup_status = std::move(line);
  });
}

void ApplicationStore::mcp(McpStatus codex, McpStatus claude_code) {
  commit([&](StoreData& data) { data.mcp = McpUpdate{codex, claude_code}; });
}

// Turbo can be on only during indexing; turning it off also zeroes the last resource samples.
void ApplicationStore::set_turbo(bool enabled) {
  commit([&](StoreData& data) {
    data.turbo.enabled = enabled && data.indexing;
    if (!data.turbo.enabled) {
      data.turbo.cpu_percent = 0;
      data.turbo.memory_bytes = 0;
    }
  });
}

// Samples arriving when Turbo is off or indexing has ended are dropped.
void ApplicationStore::turbo_resources(float cpu_percent, std::uint64_t memory_bytes) {
  commit([&](StoreData& data) {
    if (!data.indexing || !data.turbo.enabled) return;
    data.turbo.cpu_percent = sanitized_cpu_sample(cpu_percent);
    data.turbo.memory_bytes = memory_bytes;
  });
}

// Accepts only ids from the last completed one up to the last requested one. Example: completed 3
// and requested 4; id 2 and id 5 are ignored, and id 4 is recorded.
void ApplicationStore::updater_status(bool available, std::uint64_t completed_id) {
  commit([&](StoreData& data) {
    if (completed_id < data.updater.completed_id || completed_id > data.updater.request_id) return;
    data.updater.available = available;
    data.updater.completed_id = completed_id;
  });
}

// At most one check is outstanding: a request is added only when the last one has completed, and
// only in the regular lifecycle with an updater available.
void ApplicationStore::request_update_check() {
  commit([](StoreData& data) {
    if (data.lifecycle != Lifecycle::regular || !data.updater.available) return;
    if (data.updater.request_id != data.updater.completed_id) return;
    ++data.updater.request_id;
  });
}

}  // namespace norvane::desktop
