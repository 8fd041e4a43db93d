#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop-common/store/catalog_listing.h"
#include "desktop-common/store/history_search.h"
#include "desktop-common/store/project_records.h"
#include "desktop-common/store/search_records.h"
#include "desktop-common/store/store_data.h"

namespace norvane::desktop {

// The catalog as the interface shows it. Taken under the store lock in constant time: it keeps
// copies of the persistent maps (which share their nodes) and works out each chat's backup,
// index and archive state only when the chat is read.
class CatalogView {
 public:
  CatalogView() = default;
  explicit CatalogView(const StoreData& data)
      : entries_(data.entries),
        index_facts_(data.index_facts),
        backup_facts_(data.backup_facts),
        listings_(data.catalog_listings),
        account_generation_(data.account_generation) {}

  std::size_t size() const { return entries_.size(); }
  // The shown row of `key`, or nothing.
  std::optional<ChatEntry> find(std::string_view key) const;
  // Calls `visit(const ChatEntry&)` with every shown row in key order.
  template <typename F>
  void for_each(F&& visit) const {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) visit(shown(it.key(), it.value()));
  }
  // Calls `visit(const ChatEntry& stored, bool uploaded)` in key order without copying rows:
  // of the shown state, page resolution needs only whether an online copy is recorded.
  template <typename F>
  void for_each_stored(F&& visit) const {
    for_each_with_upload(entries_, backup_facts_, std::forward<F>(visit));
  }
  // The rows newest first with their projects, built once per catalog state.
  std::shared_ptr<const CatalogListing> listing() const;

 private:
  ChatEntry shown(std::string_view key, const ChatEntry& stored) const;

  CatalogMap entries_;
  IndexFactMap index_facts_;
  BackupFactMap backup_facts_;
  std::shared_ptr<CatalogListingCache> listings_;
  std::uint64_t account_generation_ = 0;
};

// Everything one page-query pass needs, taken in one step under the store lock.
struct QueryInput {
  PageRequest chat;
  PageRequest project;
  CatalogView catalog;
  std::uint64_t catalog_revision = 0;
  std::uint64_t account_generation = 0;

  struct Result;
  // Both pages answered from the catalog; the search lists empty.
  Result resolve() const;
  // The projects page alone: `projects` and `project_total` filled.
  void resolve_project_page(Result& out) const;
  // What the history search covers for the chats page.
  HistorySearchScope search_scope() const;
};

// The answer of one pass, for both pages.
struct QueryInput::Result {
  std::vector<std::string> chat_keys;
  std::vector<ChatSearchResult> search_results;
  std::vector<SearchNotice> search_notices;
  std::vector<ProjectEntry> projects;
  QueryInput input;
  std::uint64_t chat_total = 0;
  std::uint64_t project_total = 0;
  std::optional<std::uint64_t> search_total;  // the full-text search's count of every hit
};
using QueryResult = QueryInput::Result;

// True when some component of `path` is ".codex" and the next one is "worktrees".
bool is_codex_worktree(std::string_view path);

}  // namespace norvane::desktop
