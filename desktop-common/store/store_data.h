#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop-common/model/backup_summary.h"
#include "desktop-common/model/chat_entry.h"
#include "desktop-common/model/file_observation.h"
#include "desktop-common/state/automation_settings.h"
#include "desktop-common/store/cleanup_records.h"
#include "desktop-common/store/notification.h"
#include "desktop-common/store/page_records.h"
#include "desktop-common/store/persistent_map.h"
#include "desktop-common/store/project_records.h"
#include "desktop-common/store/search_records.h"
#include "desktop-common/store/service_state.h"
#include "desktop-common/store/status_line.h"

namespace norvane::desktop {

// The local search service. Every state but the first carries the number of the start it
// belongs to, so that an indexing pass can tell whether it began against the current start.
struct SearchServiceFact {
  enum class State : std::uint8_t { not_started, starting, ready, stopped };
  State state = State::not_started;
  std::uint64_t start = 0;
  std::string error;  // stopped only

  static SearchServiceFact not_started() { return {}; }
  static SearchServiceFact starting(std::uint64_t start) { return make(State::starting, start, {}); }
  static SearchServiceFact ready(std::uint64_t start) { return make(State::ready, start, {}); }
  static SearchServiceFact stopped(std::string error, std::uint64_t start) {
    return make(State::stopped, start, std::move(error));
  }
  static SearchServiceFact make(State state, std::uint64_t start, std::string error) {
    SearchServiceFact fact;
    fact.state = state;
    fact.start = start;
    fact.error = std::move(error);
    return fact;
  }
  friend bool operator==(const SearchServiceFact&, const SearchServiceFact&) = default;
};

// What the store knows of one chat's local indexing.
struct IndexFact {
  std::optional<FileObservation> observation;  // the file state the outcome refers to
  std::uint64_t account_generation = 0;
  IndexStatus index_status = IndexStatus::pending;
  friend bool operator==(const IndexFact&, const IndexFact&) = default;
};

// What the store knows of one chat's online copy.
struct BackupFact {
  std::optional<FileObservation> observation;  // the file as it was uploaded
  bool uploaded = false;
  friend bool operator==(const BackupFact&, const BackupFact&) = default;
};

// What one page asks for.
struct PageRequest {
  std::string query;  // as sent, untrimmed
  std::optional<std::string> project_id;
  std::optional<std::string> worktree_path;
  std::uint64_t number = 0;
  std::uint64_t size = kPageSize;
  std::uint64_t request_id = 0;
  ChatFilter filter = ChatFilter::all;
  friend bool operator==(const PageRequest&, const PageRequest&) = default;
};

// The installed answer of the chats page. Rows are kept as catalog keys and made into rows when
// a snapshot is compiled, so they always show the catalog's current state.
struct ChatPageResult {
  std::vector<std::string> chat_keys;
  std::vector<ChatSearchResult> search_results;
  std::vector<SearchNotice> search_notices;
  std::optional<std::string> failure;
  std::uint64_t request_id = 0;
  std::uint64_t total = 0;
  std::optional<std::uint64_t> search_total;  // every message hit, the shown search results among them
  friend bool operator==(const ChatPageResult&, const ChatPageResult&) = default;
};

struct ProjectPageResult {
  std::vector<ProjectEntry> projects;
  std::optional<std::string> failure;
  std::uint64_t request_id = 0;
  std::uint64_t total = 0;
  friend bool operator==(const ProjectPageResult&, const ProjectPageResult&) = default;
};

// Catalog maps are keyed by the catalog key ("codex" or "claude-code", "/", chat id). They share
// structure between copies, so page queries can take the catalog out of the lock in O(1).
using ChildKeys = PersistentSet<std::string>;
using ChildrenMap = PersistentMap<std::string, ChildKeys>;
using IndexFactMap = PersistentMap<std::string, IndexFact>;
using BackupFactMap = PersistentMap<std::string, BackupFact>;

class CatalogListingCache;
std::shared_ptr<CatalogListingCache> new_catalog_listing_cache();

// All mutable state of the application store, kept behind its one lock.
struct StoreData {
  std::string instance_id;
  std::uint64_t revision = 0;
  Lifecycle lifecycle = Lifecycle::starting;

  // Account and preferences.
  std::uint64_t account_generation = 0;
  std::optional<std::string> session_account;
  Activities activities;
  std::uint64_t preferences_pending = 0;
  bool preferences_loaded = false;
  AutomationSettings automation;
  bool upload_all = false;  // the choice as last requested
  UpdaterState updater;
  McpUpdate mcp;
  McpSetup mcp_setup;
  TurboIndexing turbo;

  // Search service and local indexing.
  SearchServiceFact search_service;
  bool indexing = false;
  // Passes begun and not yet finished in this run of the search service: a scan's indexing and
  // the background pass overlap, and only the last to end closes indexing and Turbo.
  std::uint32_t open_passes = 0;
  bool indexing_unchanged = false;
  std::optional<std::uint64_t> indexing_account_generation;
  std::optional<std::uint64_t> indexing_service_generation;
  IndexMetrics local_metrics;
  std::optional<std::string> local_error;
  std::optional<std::string> app_error;

  // Backup.
  std::optional<BackupSummary> upload_metrics;
  bool upload_checking = false;
  std::optional<StatusLine> upload_status;

  std::optional<StatusLine> account_status;
  std::optional<StatusLine> setup_status;
  std::vector<Notification> notifications;  // oldest first, ids increasing

  // Catalog.
  CatalogMap entries;
  ChildrenMap children;
  IndexFactMap index_facts;
  BackupFactMap backup_facts;
  bool catalog_loaded = false;
  std::uint64_t catalog_revision = 0;
  // What page queries derive from the catalog, kept between them; shared by copies.
  std::shared_ptr<CatalogListingCache> catalog_listings = new_catalog_listing_cache();

  // Pages.
  PageRequest chat_request;
  PageRequest project_request;
  std::optional<ChatPageResult> chat_results;
  std::optional<ProjectPageResult> project_results;
  std::optional<std::string> selected_chat;
  std::uint64_t related_page = 0;

  // Cleanup.
  CleanupUpdate cleanup;
  CleanupScope cleanup_scope = CleanupScope::all;
  PageRequest cleanup_request;
  std::vector<std::string> cleanup_candidates;
  std::vector<std::string> cleanup_page_keys;
  std::uint64_t cleanup_preview_request = 0;
  std::uint64_t cleanup_total = 0;

  // A new store's data, with a newly drawn instance id.
  static StoreData starting();
};

}  // namespace norvane::desktop
