// The store's catalog, indexing and search-service operations.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <unordered_set>

#include "common-api/project_id.h"
#include "common/blake3_hasher.h"
#include "common/unicode.h"
#include "desktop-common/model/project_info.h"
#include "desktop-common/store/application_store.h"

namespace norvane::desktop {

using common_api::ChatId;
using common_api::ChatRef;
using common_api::SourceKind;

namespace {

namespace fs = std::filesystem;

std::optional<FileObservation> trace_observation(const LocalTrace& trace) {
  auto observation = FileObservation::from_trace(trace);
  if (!observation.ok()) return std::nullopt;
  return *observation;
}

std::optional<std::string> project_text(const std::optional<common_api::ProjectId>& id) {
  if (!id) return std::nullopt;
  return id->str();
}

std::optional<SubagentInfo> subagent_of(SourceKind source, const std::optional<ChatId>& parent,
                                        const std::optional<std::string>& agent_path,
                                        const std::optional<std::string>& agent_nickname) {
  if (!parent && !agent_path && !agent_nickname) return std::nullopt;
  SubagentInfo info;
  if (parent) info.parent_chat_id = catalog_key(source, parent->str());
  info.agent_path = agent_path;
  info.agent_nickname = agent_nickname;
  return info;
}

bool is_legacy(const std::optional<std::string>& id) {
  if (!id) return false;
  auto parsed = common_api::ProjectId::from_str(*id);
  return parsed.ok() && common_api::is_legacy_repository(*parsed);
}

// An entry's fields taken from its chat, a discovered `LocalTrace` or a catalogued `StoredTrace`.
template <typename Chat>
ChatEntry chat_entry(const std::string& key, const Chat& chat, const std::string& file_path,
                     const std::optional<std::string>& project_path, bool local) {
  const bool codex = chat.source == SourceKind::codex;
  ChatEntry entry;
  entry.id = key;
  entry.chat_ref = ChatRef{chat.source, chat.chat_id};
  entry.source = agent_source(chat.source);
  entry.title = chat.title ? *chat.title : chat.chat_id.str();
  entry.subagent = subagent_of(chat.source, chat.parent_chat_id, chat.agent_path, chat.agent_nickname);
  entry.project_id = project_text(chat.project_id);
  entry.project = project_info(codex, entry.project_id, project_path);
  entry.project_path = project_path;
  entry.local = local;
  entry.file_path = file_path;
  entry.archive_status = archive_status(codex, file_path, local);
  return entry;
}

ChatEntry new_entry(const LocalTrace& trace, const std::string& key, const FileObservation& observation) {
  ChatEntry entry = chat_entry(key, trace, trace.path, trace.cwd, true);
  entry.observation = observation;
  entry.modified_at = trace.modified;
  return entry;
}

ChatEntry refreshed_entry(ChatEntry entry, const LocalTrace& trace, const FileObservation& observation) {
  bool codex = trace.source == SourceKind::codex;
  if (trace.project_id && (trace.project_from_remote || !entry.project_id || !is_legacy(entry.project_id))) {
    entry.project_id = project_text(trace.project_id);
    entry.project = project_info(codex, entry.project_id, trace.cwd);
  }
  if (trace.cwd) entry.project_path = trace.cwd;
  entry.file_path = trace.path;
  entry.local = true;
  entry.archive_status = archive_status(codex, trace.path, true);
  entry.observation = observation;
  entry.modified_at = trace.modified;
  if (trace.title) entry.title = common::collapse_white_space(*trace.title);
  entry.subagent = subagent_of(trace.source, trace.parent_chat_id, trace.agent_path, trace.agent_nickname);
  entry.uploaded = false;
  entry.backup_current = false;
  entry.index_status = IndexStatus::pending;
  return entry;
}

bool same_path(const std::string& a, const std::string& b) {
  fs::path x(a);
  fs::path y(b);
  return std::equal(x.begin(), x.end(), y.begin(), y.end());
}

void mark_loaded(StoreData& data) {
  if (data.catalog_loaded) return;
  data.catalog_loaded = true;
  catalog_changed(data);
}

// A file that cannot be merged is counted as an error of its chat, like a failed indexing.
void record_skipped(StoreData& data, std::string error) {
  ++data.local_metrics.errors;
  data.local_error = std::move(error);
}

// The skip error of a chat file whose time lies before 1970.
std::string predates_1970(const std::string& path) {
  return DesktopError::invalid_state(path + ": " + std::string(kPredates1970)).display();
}

// The entry of a chat known from a catalog, its file observed as `observation` (none: gone).
ChatEntry catalog_entry(const std::string& key, const StoredTrace& chat, const std::optional<FileObservation>& observation) {
  ChatEntry entry = chat_entry(key, chat, chat.original_path, chat.project, observation.has_value());
  entry.observation = observation;
  if (observation) {
    entry.modified_at = ModifiedAt{static_cast<std::int64_t>(observation->modified_seconds), observation->modified_nanos};
  }
  return entry;
}

// A digest of everything merging a discovery list reads, each field framed by its length, so
// two lists share it only when they are equal.
common::Blake3Digest discovery_digest(const std::vector<LocalTrace>& traces) {
  common::Blake3Hasher hasher;
  std::string frame;
  auto text = [&](std::string_view field) {
    const std::uint64_t size = field.size();
    frame.append(reinterpret_cast<const char*>(&size), sizeof size);
    frame.append(field);
  };
  auto optional = [&](const auto& field, auto view) {
    frame.push_back(field ? '\1' : '\0');
    if (field) text(view(*field));
  };
  auto same = [](const std::string& value) -> std::string_view { return value; };
  auto id = [](const auto& value) -> std::string_view { return value.str(); };
  for (const LocalTrace& trace : traces) {
    frame.clear();
    frame.push_back(static_cast<char>(trace.source));
    frame.push_back(trace.project_from_remote ? '\1' : '\0');
    const std::int64_t numbers[] = {trace.modified.seconds, static_cast<std::int64_t>(trace.modified.nanos),
                                    static_cast<std::int64_t>(trace.size)};
    frame.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
    text(trace.chat_id.str());
    text(trace.path);
    optional(trace.cwd, same);
    optional(trace.project_id, id);
    optional(trace.title, same);
    optional(trace.parent_chat_id, id);
    optional(trace.agent_path, same);
    optional(trace.agent_nickname, same);
    hasher.update(frame);
  }
  return hasher.finalize();
}

// Chats merged under one commit. Every commit compiles a snapshot over the whole catalog, so a
// commit per chat would make loading a catalog quadratic in its size; a bounded batch still lets
// other work take the lock between batches.
constexpr std::size_t kChatsPerCommit = 512;

}  // namespace

// Merges one discovered chat; a chat whose time lies before 1970 is skipped as an error.
void ApplicationStore::merge_trace(StoreData& data, const LocalTrace& trace) {
  std::optional<FileObservation> observation = trace_observation(trace);
  if (!observation) {
    record_skipped(data, predates_1970(trace.path));
    return;
  }
  std::string key = catalog_key(trace.source, trace.chat_id.str());
  const ChatEntry* stored = data.entries.find(key);
  if (!stored) {
    insert_catalog_entry(data, key, new_entry(trace, key, *observation));
    catalog_changed(data);
    return;
  }
  ChatEntry changed = refreshed_entry(*stored, trace, *observation);
  if (changed == *stored) return;
  insert_catalog_entry(data, key, std::move(changed));
  catalog_changed(data);
}

void ApplicationStore::insert_catalog_entry(StoreData& data, const std::string& key, ChatEntry entry) {
  std::optional<std::string> old_parent;
  if (const ChatEntry* stored = data.entries.find(key); stored && stored->subagent) {
    old_parent = stored->subagent->parent_chat_id;
  }
  std::optional<std::string> new_parent = entry.subagent ? entry.subagent->parent_chat_id : std::nullopt;
  if (old_parent && old_parent != new_parent) {
    if (const ChildKeys* set = data.children.find(*old_parent)) {
      ChildKeys changed = *set;
      changed.erase(key);
      if (changed.empty()) {
        data.children.erase(*old_parent);
      } else {
        data.children.insert_or_assign(*old_parent, std::move(changed));
      }
    }
  }
  if (new_parent) {
    const ChildKeys* set = data.children.find(*new_parent);
    ChildKeys changed = set ? *set : ChildKeys{};
    changed.insert_or_assign(key, Present{});
    data.children.insert_or_assign(*new_parent, std::move(changed));
  }
  data.entries.insert_or_assign(key, std::move(entry));
}

bool ApplicationStore::settled(const common::Blake3Digest& digest, const CatalogMap& entries, bool complete) const {
  auto held = lock();
  const auto& known = shared_->settled_discovery;
  return known && known->digest == digest && known->entries.same_state(entries) && (known->complete || !complete);
}

void ApplicationStore::remember_settled(const common::Blake3Digest& digest, const CatalogMap& entries, bool complete) {
  auto held = lock();
  auto& known = shared_->settled_discovery;
  // A list known to leave the catalog complete stays so when merged again without the check.
  if (!complete && known && known->digest == digest && known->entries.same_state(entries)) return;
  known = Shared::SettledDiscovery{digest, entries, complete};
}

void ApplicationStore::forget_settled() {
  auto held = lock();
  shared_->settled_discovery.reset();
}

// Merges `traces` into the catalog; whether that changed nothing, `before` being the catalog as
// it was before.
bool ApplicationStore::merge_traces(const std::vector<LocalTrace>& traces, const CatalogMap& before) {
  for (std::size_t first = 0; first < traces.size(); first += kChatsPerCommit) {
    const std::size_t end = std::min(traces.size(), first + kChatsPerCommit);
    commit([&](StoreData& data) {
      for (std::size_t i = first; i < end; ++i) merge_trace(data, traces[i]);
    });
  }
  commit(mark_loaded);
  wake_queries();
  const bool unchanged = read([&](const StoreData& data) { return data.entries.same_state(before); });
  // A chat skipped for its time is counted as an error again on every merge.
  return unchanged && std::all_of(traces.begin(), traces.end(), [](const LocalTrace& t) { return trace_observation(t); });
}

std::optional<std::vector<ChatEntry>> ApplicationStore::observe_list(const std::vector<LocalTrace>& traces,
                                                                    bool complete) {
  // Discovery mostly finds what it found last time: when the list and the catalog are both as
  // they were when that list last changed nothing, it changes nothing again.
  const common::Blake3Digest digest = discovery_digest(traces);
  const CatalogMap before = read([](const StoreData& data) { return data.entries; });
  if (settled(digest, before, complete)) {
    wake_queries();
    return std::nullopt;
  }
  bool unchanged = merge_traces(traces, before);
  std::vector<ChatEntry> missing;
  if (complete) {
    std::unordered_set<std::string> discovered;
    discovered.reserve(traces.size());
    for (const LocalTrace& trace : traces) discovered.insert(catalog_key(trace.source, trace.chat_id.str()));
    const CatalogMap entries = read([](const StoreData& data) { return data.entries; });
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it.value().local && !discovered.contains(it.key())) missing.push_back(it.value());
    }
    unchanged = unchanged && missing.empty() && entries.same_state(before);
  }
  if (unchanged) {
    remember_settled(digest, before, complete);
  } else {
    forget_settled();
  }
  return missing;
}

DesktopStatus ApplicationStore::observe_traces(const std::vector<LocalTrace>& traces) {
  observe_list(traces, false);
  return {};
}

DesktopStatus ApplicationStore::observe_discovery(const std::vector<LocalTrace>& traces) {
  const std::optional<std::vector<ChatEntry>> missing = observe_list(traces, true);
  if (!missing) return {};
  for (const ChatEntry& examined : *missing) {
    struct stat info {};
    bool exists = ::stat(examined.file_path.c_str(), &info) == 0;
    if (!exists && errno != ENOENT && errno != ENOTDIR) {
      return Unexpected(DesktopError::local_file(examined.file_path, std::error_code(errno, std::generic_category())));
    }
    commit([&](StoreData& data) {
      const ChatEntry* current = data.entries.find(examined.id);
      if (!current || !same_path(current->file_path, examined.file_path) || current->observation != examined.observation) {
        return;
      }
      if (!exists) {
        if (!current->local) return;
        ChatEntry changed = *current;
        changed.local = false;
        changed.observation.reset();
        changed.modified_at.reset();
        insert_catalog_entry(data, examined.id, std::move(changed));
      } else {
        data.entries.erase(examined.id);
        data.backup_facts.erase(examined.id);
        data.index_facts.erase(examined.id);
        if (data.selected_chat == examined.id) data.selected_chat.reset();
      }
      catalog_changed(data);
    });
  }
  wake_queries();
  return {};
}

DesktopStatus ApplicationStore::observe_catalog(const DesktopState& state, std::uint64_t account_generation) {
  struct Built {
    const std::string* key;
    const StoredTrace* chat;
    std::optional<FileObservation> observation;  // none: the file is gone
    std::optional<ChatEntry> entry;              // made ahead for a chat the store lacked
    BackupFact fact;
  };
  // A chat the store already lists takes nothing from the catalog but its upload receipt, so
  // without an account its file is not even looked at: a pass over an unchanged catalog of many
  // chats costs a lookup each.
  const auto [known, facts] = read([](const StoreData& data) { return std::pair(data.entries, data.backup_facts); });
  std::vector<Built> built;
  std::vector<std::string> skipped;
  for (const auto& [key, chat] : state.traces) {
    const ChatEntry* listed = known.find(key);
    if (listed && !state.backup_account) continue;
    struct stat info {};
    bool local = ::stat(chat.original_path.c_str(), &info) == 0;
    if (!local && errno != ENOENT && errno != ENOTDIR) {
      return Unexpected(DesktopError::local_file(chat.original_path, std::error_code(errno, std::generic_category())));
    }
    std::optional<FileObservation> observation;
    if (local) {
      // The one stat above is the observation: a catalog of many chats is observed on every run.
      if (info.st_mtim.tv_sec < 0) {
        skipped.push_back(predates_1970(chat.original_path));
        continue;
      }
      observation = FileObservation{static_cast<std::uint64_t>(info.st_size),
                                    static_cast<std::uint64_t>(info.st_mtim.tv_sec),
                                    static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
    }
    Built pair{&key, &chat, observation, std::nullopt, BackupFact{chat.uploaded_observation, chat.uploaded_hash.has_value()}};
    if (listed) {
      // Checked again under the lock; most chats have nothing to change.
      if (listed->observation != observation) continue;
      if (const BackupFact* fact = facts.find(key); fact && *fact == pair.fact) continue;
    } else {
      pair.entry = catalog_entry(key, chat, observation);
    }
    built.push_back(std::move(pair));
  }
  auto merge = [&](StoreData& data, Built& pair) {
    const std::string& key = *pair.key;
    const ChatEntry* stored = data.entries.find(key);
    if (!stored) {
      insert_catalog_entry(data, key, pair.entry ? std::move(*pair.entry) : catalog_entry(key, *pair.chat, pair.observation));
      if (state.backup_account) data.backup_facts.insert_or_assign(key, pair.fact);
      catalog_changed(data);
      return;
    }
    if (!state.backup_account || stored->observation != pair.observation) return;
    const BackupFact* fact = data.backup_facts.find(key);
    if (fact && *fact == pair.fact) return;
    data.backup_facts.insert_or_assign(key, pair.fact);
    catalog_changed(data);
  };
  for (std::size_t first = 0; first < built.size(); first += kChatsPerCommit) {
    const std::size_t end = std::min(built.size(), first + kChatsPerCommit);
    commit([&](StoreData& data) {
      if (data.account_generation != account_generation) return;
      for (std::size_t i = first; i < end; ++i) merge(data, built[i]);
    });
  }
  commit([&](StoreData& data) {
    for (std::string& error : skipped) record_skipped(data, std::move(error));
    mark_loaded(data);
  });
  wake_queries();
  return {};
}

void ApplicationStore::source_removed(const ChatRef& chat) {
  commit([&](StoreData& data) {
    std::string key = catalog_key(chat.source, chat.chat_id.str());
    const ChatEntry* stored = data.entries.find(key);
    if (!stored || !stored->local) return;
    ChatEntry changed = *stored;
    changed.local = false;
    changed.observation.reset();
    changed.modified_at.reset();
    insert_catalog_entry(data, key, std::move(changed));
    catalog_changed(data);
  });
  wake_queries();
}

void ApplicationStore::indexing_started(std::uint64_t total) {
  commit([&](StoreData& data) {
    data.indexing = true;
    ++data.open_passes;
    data.indexing_unchanged = true;
    data.indexing_account_generation = data.account_generation;
    if (data.search_service.state == SearchServiceFact::State::ready) {
      data.indexing_service_generation = data.search_service.start;
    } else {
      data.indexing_service_generation.reset();
    }
    data.local_error.reset();
    data.local_metrics = IndexMetrics{ProgressCount{0, total}, 0, 0, 0, 0};
  });
}

void ApplicationStore::indexing_required() {
  commit([](StoreData& data) {
    if (data.indexing) data.indexing_unchanged = false;
  });
}

void ApplicationStore::indexing_chat(const LocalTrace& trace, std::uint64_t account_generation,
                                     const IndexingOutcome& outcome) {
  commit([&](StoreData& data) { record_indexing(data, trace, account_generation, outcome); });
}

void ApplicationStore::indexing_chats(const std::vector<ChatIndexing>& chats, std::uint64_t account_generation) {
  if (chats.empty()) return;
  commit([&](StoreData& data) {
    for (const ChatIndexing& chat : chats) record_indexing(data, *chat.trace, account_generation, chat.outcome);
  });
}

void ApplicationStore::record_indexing(StoreData& data, const LocalTrace& trace, std::uint64_t account_generation,
                                       const IndexingOutcome& outcome) {
  if (account_generation != data.account_generation) return;
  std::string key = catalog_key(trace.source, trace.chat_id.str());
  // An unchanged fact is not written again: every write copies a path of the shared tree.
  auto record_fact = [&](IndexFact fact) {
    const IndexFact* known = data.index_facts.find(key);
    if (!known || !(*known == fact)) data.index_facts.insert_or_assign(std::move(key), std::move(fact));
  };
  IndexMetrics& metrics = data.local_metrics;
  if (const auto* report = std::get_if<LocalIndexReport>(&outcome)) {
    data.indexing_unchanged = data.indexing_unchanged && report->unchanged;
    metrics.checked += report->checked;
    metrics.new_messages += report->new_messages;
    metrics.changing += report->changing;
    if (report->checked != 0) record_fact(IndexFact{report->observation, account_generation, IndexStatus::indexed});
  } else {
    ++metrics.errors;
    // The status shows one error of many: it names the chat's file so the user can find it.
    const std::string& text = std::get<std::string>(outcome);
    data.local_error = text.find(trace.path) == std::string::npos ? trace.path + ": " + text : text;
    if (auto observation = trace_observation(trace)) {
      record_fact(IndexFact{observation, account_generation, IndexStatus::failed});
    }
  }
  if (metrics.progress) {
    ++metrics.progress->completed;
    metrics.progress->total = std::max(metrics.progress->total, metrics.progress->completed);
  }
}

bool ApplicationStore::indexing_finished() {
  bool was_on = commit([](StoreData& data) {
    // A pass that ends while another still runs leaves Turbo on for it; else Turbo would end as
    // soon as the pass shut out of the index gave up.
    if (data.open_passes > 1) {
      --data.open_passes;
      return false;
    }
    data.open_passes = 0;
    bool on = data.turbo.enabled;
    data.local_metrics.progress.reset();
    data.indexing = false;
    data.indexing_unchanged = false;
    data.turbo = TurboIndexing{};
    // A page refused while the pass ran (an account's history not imported yet) loads again
    // rather than stand refused beside the status of a finished pass; the wake-up below asks anew.
    if (data.chat_results && data.chat_results->failure) data.chat_results.reset();
    if (data.project_results && data.project_results->failure) data.project_results.reset();
    return on;
  });
  wake_queries();
  return was_on;
}

void ApplicationStore::indexing_failed(std::string error) {
  commit([&](StoreData& data) {
    // A pass that failed before `indexing_started` (in its discovery, say) has not claimed the
    // local line yet; without this the line would go on showing the search service starting.
    data.indexing_account_generation = data.account_generation;
    if (data.search_service.state == SearchServiceFact::State::ready) {
      data.indexing_service_generation = data.search_service.start;
    }
    ++data.local_metrics.errors;
    data.local_error = std::move(error);
  });
}

void ApplicationStore::indexing_skipped(const std::vector<std::string>& errors) {
  if (errors.empty()) return;
  commit([&](StoreData& data) {
    for (const std::string& error : errors) record_skipped(data, error);
  });
}

void ApplicationStore::scan_finished(std::uint64_t account_generation, StatusLine line) {
  commit([&](StoreData& data) {
    data.activities.scan = Activity::idle;
    if (account_generation != data.account_generation) return;
    data.upload_metrics.reset();
    data.upload_checking = false;
    data.upload_status = std::move(line);
  });
}

void ApplicationStore::search_service_starting() {
  commit([](StoreData& data) {
    std::uint64_t start = data.search_service.state == SearchServiceFact::State::not_started ? 1
                                                                                             : data.search_service.start + 1;
    data.search_service = SearchServiceFact::starting(start);
    data.indexing_account_generation.reset();
    data.indexing_service_generation.reset();
  });
}

void ApplicationStore::search_service_ready() {
  commit([](StoreData& data) {
    if (data.search_service.state == SearchServiceFact::State::starting) {
      data.search_service = SearchServiceFact::ready(data.search_service.start);
      // The passes of the run before were stopped without finishing, and this run's have not
      // begun: they need the engine that is ready only now.
      data.open_passes = 0;
    }
  });
}

void ApplicationStore::search_service_stopped(std::string error) {
  commit([&](StoreData& data) {
    data.search_service = SearchServiceFact::stopped(std::move(error), data.search_service.start);
    data.activities.scan = Activity::idle;
  });
}

}  // namespace norvane::desktop
