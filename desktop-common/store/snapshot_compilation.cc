/*
 * Builds the AppSnapshot the interface shows from the store's StoreData without changing the data.
 * compile_snapshot copies the plain state, derives the local-index and backup status lines, and
 * turns the chat, project, related and cleanup pages into rows. Every catalog row passes through
 * projected_entry and shown_entry, which overlay backup, index and archive status from the
 * separate fact maps. Chat and project results count only when their request_id matches the
 * request now held, so answers to earlier requests are dropped.
 */
#include "desktop-common/store/snapshot_compilation.h"

#include <algorithm>
#include <vector>

#include "common/saturating.h"

namespace norvane::desktop {

using common_api::ChatRef;
using common_api::SourceKind;

namespace {

// A missing observation on either side never counts as the same.
bool same_observation(const std::optional<FileObservation>& a, const std::optional<FileObservation>& b) {
  return a && b && *a == *b;
}

// Backed up only when the fact says uploaded and was recorded against the observation the catalog
// holds now; a file seen differently since the upload is not current.
bool backed_up(const BackupFact* fact, const ChatEntry& entry) {
  return fact && fact->uploaded && same_observation(fact->observation, entry.observation);
}

// A fact from another account generation shows pending. A fact with an observation applies only
// while it matches the entry's. A fact without one applies only to an entry that has none either.
IndexStatus shown_index_status(const IndexFact* fact, const ChatEntry& entry, std::uint64_t account_generation) {
  if (!fact || fact->account_generation != account_generation) return IndexStatus::pending;
  if (fact->observation) return same_observation(fact->observation, entry.observation) ? fact->index_status : IndexStatus::pending;
  return entry.observation ? IndexStatus::pending : fact->index_status;
}

// Checks in priority order: an app error first, then the search service state, then an account
// change since indexing began, then an index error, then a running pass, and only then completion.
StatusLine local_line(const StoreData& data) {
  if (data.app_error) return StatusLine::failure(StatusKind::local_unavailable, *data.app_error);
  const SearchServiceFact& service = data.search_service;
  switch (service.state) {
    case SearchServiceFact::State::stopped: return StatusLine::failure(StatusKind::search_service_stopped, service.error);
    case SearchServiceFact::State::starting: return StatusLine::of(StatusKind::search_service_starting);
    case SearchServiceFact::State::ready:
      // A pass that began against an earlier start reports on a service that is gone.
      if (data.indexing_service_generation != service.start) return StatusLine::of(StatusKind::search_service_starting);
      break;
    case SearchServiceFact::State::not_started: break;
  }
  // An indexing run for another account generation says nothing about this account, so the index
  // reads as not started.
  if (data.indexing_account_generation != data.account_generation) return StatusLine::of(StatusKind::local_not_started);
  if (data.local_error) {
    return StatusLine::index_failure(data.indexing ? StatusKind::local_indexing_failed : StatusKind::local_index_failed,
                                     data.local_metrics, *data.local_error);
  }
  if (data.indexing) {
    return StatusLine::index(data.indexing_unchanged ? StatusKind::checking_indexed_chats : StatusKind::local_indexing,
                             data.local_metrics);
  }
  return StatusLine::index(StatusKind::local_index_complete, data.local_metrics);
}

// The backup counts made again from the catalog, for when no run is reporting.
StatusLine recounted_backup_line(const StoreData& data) {
  // Sorts a copy so each entry can be checked with binary_search. With upload_all every chat is
  // covered and the list is not consulted.
  std::vector<ChatRef> selected = data.automation.selected;
  std::sort(selected.begin(), selected.end());
  auto covered = [&](const ChatEntry& entry) {
    return data.automation.upload_all || std::binary_search(selected.begin(), selected.end(), entry.chat_ref);
  };
  std::uint64_t total = 0;
  std::uint64_t eligible = 0;
  std::uint64_t current = 0;
  // Only local chats count. Total is every local chat, eligible is those covered, and current is
  // those whose backup fact matches their present observation. For example, 10 local chats with 4
  // selected and 3 of those backed up give current 3, eligible 4, total 10.
  for (auto it = data.entries.begin(); it != data.entries.end(); ++it) {
    const ChatEntry& entry = it.value();
    if (!entry.local) continue;
    ++total;
    if (!covered(entry)) continue;
    ++eligible;
    if (backed_up(data.backup_facts.find(it.key()), entry)) ++current;
  }
  // No local chats is checked before no selected chats, so an empty catalog never reports an empty
  // selection.
  if (total == 0) return StatusLine::of(StatusKind::no_local_chats_to_upload);
  if (eligible == 0) return StatusLine::of(StatusKind::no_chats_selected);
  return StatusLine::backup_coverage({current, eligible, total, 0});
}

StatusLine backup_line(const StoreData& data) {
  if (!data.session_account) return StatusLine::of(StatusKind::sign_in_to_upload);
  // Figures from a reporting run win over any stored or recounted line.
  if (data.upload_metrics) {
    const BackupSummary& s = *data.upload_metrics;
    UploadMetrics metrics;
    // not_selected is subtracted with a floor of 0 so it cannot wrap, and the three counts are
    // added with saturation. For example, total 10, not_selected 3, uploaded 2, unchanged 4 and
    // changing 1 give eligible 7 and checked 7.
    metrics.eligible = s.total > s.not_selected ? s.total - s.not_selected : 0;
    metrics.checked = saturating_add(saturating_add(s.uploaded, s.unchanged), s.changing);
    metrics.uploaded = s.uploaded;
    metrics.unchanged = s.unchanged;
    metrics.changing = s.changing;
    return StatusLine::upload(data.upload_checking ? StatusKind::checking_backups : StatusKind::upload_progress, metrics);
  }
  // A stored coverage line is recounted from the catalog rather than shown as stored, and so is a
  // missing line once preferences have loaded. Before that, a missing line reads as
  // upload_check_complete; any other stored line is shown as is.
  bool stored_coverage = data.upload_status && data.upload_status->kind == StatusKind::backup_coverage;
  if (stored_coverage || (!data.upload_status && data.preferences_loaded)) return recounted_backup_line(data);
  if (!data.upload_status) return StatusLine::of(StatusKind::upload_check_complete);
  return *data.upload_status;
}

bool is_current(const PageRequest& request, std::uint64_t answered_request) {
  return answered_request == request.request_id;
}

template <typename Result>
const Result* current_result(const std::optional<Result>& result, const PageRequest& request) {
  return result && is_current(request, result->request_id) ? &*result : nullptr;
}

// Keys whose entry has left the catalog are skipped, so there can be fewer rows than keys.
void append_rows(const StoreData& data, const std::vector<std::string>& keys, std::vector<ChatEntry>& rows) {
  rows.reserve(keys.size());
  for (const std::string& key : keys) {
    if (auto row = projected_entry(data, key)) rows.push_back(std::move(*row));
  }
}

}  // namespace

// The entry is taken by value and overlaid with the facts. Uploaded needs only an uploaded fact,
// while backup_current also needs a matching observation.
ChatEntry shown_entry(ChatEntry entry, const BackupFact* backup, const IndexFact* index,
                      std::uint64_t account_generation) {
  entry.uploaded = backup && backup->uploaded;
  entry.backup_current = backed_up(backup, entry);
  entry.index_status = shown_index_status(index, entry, account_generation);
  entry.archive_status = archive_status(entry.chat_ref.source == SourceKind::codex, entry.file_path, entry.local);
  return entry;
}

// The same key looks up the entry and both fact maps; with no catalog entry, the facts alone give
// no row.
std::optional<ChatEntry> projected_entry(const StoreData& data, std::string_view key) {
  const ChatEntry* stored = data.entries.find(key);
  if (!stored) return std::nullopt;
  return shown_entry(*stored, data.backup_facts.find(key), data.index_facts.find(key), data.account_generation);
}

// The paging fields come from the request. An answer stops loading and brings its totals and any
// failure; without one the page shows total 0 and stays loading.
PageState compile_page_state(const PageRequest& request, const std::optional<PageAnswer>& answer) {
  PageState page;
  page.number = request.number;
  page.size = request.size;
  page.request_id = request.request_id;
  page.query = request.query;
  page.filter = request.filter;
  page.project_id = request.project_id;
  if (answer) {
    page.total = answer->total;
    page.total_hits = answer->total_hits;
    page.loading = false;
    if (answer->failure) page.error = PageFailure{*answer->failure};
  } else {
    page.total = 0;
    page.loading = true;
  }
  return page;
}

RelatedChats compile_related(const StoreData& data) {
  RelatedChats related;
  // Page 0 of kPageSize with no children is what returns when no chat is selected.
  related.page = RelatedPageState{0, kPageSize, 0};
  if (!data.selected_chat) return related;
  const std::string& selected = *data.selected_chat;
  if (const ChatEntry* entry = data.entries.find(selected)) {
    if (entry->subagent && entry->subagent->parent_chat_id) {
      related.parent = projected_entry(data, *entry->subagent->parent_chat_id);
    }
  }
  const ChildKeys* children = data.children.find(selected);
  std::uint64_t count = children ? children->size() : 0;
  // The requested page is clamped to the last page that has children. With a page size of 50 and
  // 120 children, the last page is 2, so a request for page 5 shows page 2 with children 100 to
  // 119.
  std::uint64_t last_page = count == 0 ? 0 : (count - 1) / kPageSize;
  std::uint64_t number = std::min(data.related_page, last_page);
  related.page = RelatedPageState{number, kPageSize, count};
  if (count == 0) return related;
  // Children whose entry is missing from the catalog are skipped, so a page can hold fewer rows
  // than its size.
  auto it = children->nth(number * kPageSize);
  for (std::uint64_t taken = 0; taken < kPageSize && it != children->end(); ++taken, ++it) {
    if (auto row = projected_entry(data, it.key())) related.chats.push_back(std::move(*row));
  }
  return related;
}

AppSnapshot compile_snapshot(const StoreData& data) {
  AppSnapshot s;
  s.instance_id = data.instance_id;
  s.revision = data.revision;
  s.lifecycle = data.lifecycle;
  if (data.session_account) {
    // The backup mode is cloud when upload_all is set and local otherwise.
    s.session = SessionMode::signed_in_as(*data.session_account, data.upload_all ? BackupMode::cloud : BackupMode::local);
  }
  s.account_generation = data.account_generation;
  s.activities = data.activities;
  s.preferences_pending = data.preferences_pending;
  s.updater = data.updater;
  s.mcp = data.mcp;
  s.mcp_setup = data.mcp_setup;
  s.local = local_line(data);
  s.turbo = data.turbo;
  s.upload = backup_line(data);
  s.account_status = data.account_status;
  s.setup_status = data.setup_status;

  // A result for an earlier request yields no chat rows, no search results and no notices.
  const ChatPageResult* chats = current_result(data.chat_results, data.chat_request);
  if (chats) {
    append_rows(data, chats->chat_keys, s.chats);
    s.search_results.reserve(chats->search_results.size());
    for (const ChatSearchResult& result : chats->search_results) {
      ChatSearchResult shown = result;
      // Each result's chat is replaced by the catalog's present row when there is one, so its
      // status follows the facts. A chat the catalog lacks keeps the row the result carried.
      if (auto row = projected_entry(data, result.chat.id)) shown.chat = std::move(*row);
      s.search_results.push_back(std::move(shown));
    }
    s.search_notices = chats->search_notices;
  }
  // A service that could not start answers no page: its failure shows in place of the list
  // instead of a list that loads for ever.
  const std::optional<PageAnswer> unanswered =
      data.app_error ? std::optional<PageAnswer>(PageAnswer{0, data.app_error}) : std::nullopt;
  // A current result supplies the totals. Without one, an app error gives an answered page
  // carrying that failure; with neither, the page shows as loading.
  s.chat_page = compile_page_state(data.chat_request,
                                   chats ? std::optional<PageAnswer>(PageAnswer{chats->total, chats->failure, chats->search_total})
                                         : unanswered);

  const ProjectPageResult* projects = current_result(data.project_results, data.project_request);
  if (projects) s.projects = projects->projects;
  s.project_page = compile_page_state(
      data.project_request,
      projects ? std::optional<PageAnswer>(PageAnswer{projects->total, projects->failure}) : unanswered);

  if (data.selected_chat) {
    s.selected_chat = projected_entry(data, *data.selected_chat);
    // A selected chat missing from the catalog can still be shown from the current search results,
    // which carry their own row.
    if (!s.selected_chat && chats) {
      for (const ChatSearchResult& result : chats->search_results) {
        if (result.chat.id == *data.selected_chat) {
          s.selected_chat = result.chat;
          break;
        }
      }
    }
  }
  s.related = compile_related(data);
  s.catalog_loaded = data.catalog_loaded;
  // Counts every catalog entry, local or not.
  s.catalog_total = data.entries.size();
  s.cleanup = data.cleanup;
  // The cleanup page is never shown loading and is always filtered to uploaded chats; its rows
  // come from the stored key list through the same projection.
  append_rows(data, data.cleanup_page_keys, s.cleanup_chats);
  s.cleanup_page.number = data.cleanup_request.number;
  s.cleanup_page.size = data.cleanup_request.size;
  s.cleanup_page.request_id = data.cleanup_request.request_id;
  s.cleanup_page.query = data.cleanup_request.query;
  s.cleanup_page.total = data.cleanup_total;
  s.cleanup_page.loading = false;
  s.cleanup_page.filter = ChatFilter::uploaded;
  s.cleanup_scope = data.cleanup_scope;
  s.notifications = data.notifications;
  return s;
}

}  // namespace norvane::desktop
