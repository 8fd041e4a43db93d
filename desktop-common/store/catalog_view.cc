/*
 * Answers the chats and projects pages from a catalog view. The view holds the stored maps, fills
 * in each chat's shown state only when it is read, and takes its listing from the shared cache
 * when there is one. QueryInput::resolve filters the listing's rows by project, worktree, filter
 * and search text, and sorts only as far as the requested page. resolve_project_page then groups
 * projects by key, folding those under a ".codex/worktrees" path into one row per name.
 * search_scope turns the chat request into the scope of a full-text search.
 */
#include "desktop-common/store/catalog_view.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <type_traits>

#include "common-api/project_id.h"
#include "common/unicode.h"
#include "desktop-common/discovery/git_identity.h"
#include "desktop-common/model/project_info.h"
#include "desktop-common/store/snapshot_compilation.h"

namespace norvane::desktop {
namespace {

// Items [number * size, number * size + size), none past the end.
template <typename T>
std::vector<T> page_of(std::vector<T> items, std::uint64_t number, std::uint64_t size) {
  std::vector<T> page;
  // Checking number against items.size() / size before multiplying keeps number * size from
  // overflowing. For example, with 25 items in pages of 10, number 2 gives items 20 to 24 and
  // number 3 gives nothing.
  if (size == 0 || number > items.size() / size) return page;
  std::size_t start = number * size;
  for (std::size_t i = start; i < items.size() && i - start < size; ++i) page.push_back(std::move(items[i]));
  return page;
}

bool in_worktree_scope(const PageRequest& request, const ChatEntry& entry) {
  if (request.worktree_path) {
    // An empty worktree path asks for the chats that have no project path at all.
    if (request.worktree_path->empty()) return !entry.project_path.has_value();
    return entry.project_path && path_text(*entry.project_path) == *request.worktree_path;
  }
  return true;
}

bool in_scope(const PageRequest& request, const ChatEntry& entry) {
  // The project id is matched against the key built from the entry's project.
  if (request.project_id && project_key(entry.project) != *request.project_id) return false;
  return in_worktree_scope(request, entry);
}

bool passes_filter(ChatFilter filter, bool local, bool uploaded) {
  switch (filter) {
    case ChatFilter::all: return true;
    case ChatFilter::local: return local;
    case ChatFilter::uploaded: return uploaded;
  }
  // Reached only for a value outside the enumerators; such a filter lets every chat through.
  return true;
}

struct Tally {
  std::optional<std::string> name;
  std::optional<std::string> location;
  bool is_worktree = false;
  std::uint64_t chats = 0;
  std::optional<ModifiedAt> latest;
};

// Keeps the later time; an absent time never replaces one, and the first present time fills an
// empty latest.
void raise(std::optional<ModifiedAt>& latest, const std::optional<ModifiedAt>& time) {
  if (time && (!latest || *time > *latest)) latest = time;
}

}  // namespace

std::optional<ChatEntry> CatalogView::find(std::string_view key) const {
  const ChatEntry* stored = entries_.find(key);
  if (!stored) return std::nullopt;
  return shown(key, *stored);
}

ChatEntry CatalogView::shown(std::string_view key, const ChatEntry& stored) const {
  // Overlays the backup and index facts recorded under the same key, and the account generation,
  // onto the stored entry.
  return shown_entry(stored, backup_facts_.find(key), index_facts_.find(key), account_generation_);
}

bool is_codex_worktree(std::string_view text) {
  std::filesystem::path path(text);
  bool after_codex = false;
  for (const auto& component : path) {
    // Only the component right after ".codex" is tested: "/a/.codex/worktrees/x" is a worktree,
    // but "/a/.codex/b/worktrees" is not.
    if (after_codex && component == "worktrees") return true;
    after_codex = component == ".codex";
  }
  return false;
}

std::shared_ptr<const CatalogListing> CatalogView::listing() const {
  // Without a shared cache, the listing is built anew on every call.
  if (!listings_) return CatalogListing::build(entries_, backup_facts_);
  return listings_->get(entries_, backup_facts_);
}

QueryResult QueryInput::resolve() const {
  QueryResult out;
  const std::shared_ptr<const CatalogListing> listing = catalog.listing();
  std::string text = common::to_lower(chat.query);
  // A project scope is decided once per project, not once per chat.
  std::vector<bool> project_taken;
  if (chat.project_id) {
    project_taken.reserve(listing->projects.size());
    // Holds one flag per listing project, indexed by a row's project number.
    for (const auto& project : listing->projects) project_taken.push_back(project_key(*project.info) == *chat.project_id);
  }
  // Rows are only pointed at until the page is known; only its keys are copied.
  std::vector<const CatalogListing::Row*> kept;
  kept.reserve(listing->rows.size());
  for (std::size_t index = 0; index < listing->rows.size(); ++index) {
    const CatalogListing::Row& row = listing->rows[index];
    if (chat.project_id && !project_taken[row.project]) continue;
    if (!in_worktree_scope(chat, *row.entry) || !passes_filter(chat.filter, row.local, row.uploaded)) continue;
    // Search lines are asked for only when there is text, so a query without text never builds
    // them.
    if (!text.empty() && listing->search_line(index).find(text) == std::string::npos) continue;
    kept.push_back(&row);
  }
  // Ids are unique, so the order is total and only the rows up to the page's end need sorting.
  const auto newer = [](const CatalogListing::Row* a, const CatalogListing::Row* b) {
    return listed_newer_first(a->time, a->entry->id, b->time, b->entry->id);
  };
  out.chat_total = kept.size();
  // The same overflow guard as page_of; start can equal kept.size(), which gives an empty page
  // while the total is still set.
  if (chat.size != 0 && chat.number <= kept.size() / chat.size) {
    const std::size_t start = chat.number * chat.size;
    const std::size_t end = std::min<std::uint64_t>(kept.size(), start + chat.size);
    // Only the first end rows are put in order. With 25 kept rows, pages of 10 and page 2, all 25
    // are sorted and keys 20 to 24 are copied; for page 0 only the newest 10 are sorted.
    std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(end), kept.end(), newer);
    for (std::size_t i = start; i < end; ++i) out.chat_keys.push_back(kept[i]->entry->id);
  }
  resolve_project_page(out);
  out.input = *this;
  return out;
}

void QueryInput::resolve_project_page(QueryResult& out) const {
  // Only the distinct projects, far fewer than the chats, get their key built.
  const std::shared_ptr<const CatalogListing> listing = catalog.listing();
  std::map<std::string, Tally, std::less<>> tallies;
  for (const CatalogListing::Project& group : listing->projects) {
    const ProjectInfo* project = group.info;
    // Standalone projects are left out of the projects page.
    if (std::holds_alternative<StandaloneProject>(*project)) continue;
    // Distinct project values can share one key; their counts and latest times are then added into
    // one tally, whose name and location come from the first of them.
    auto [it, created] = tallies.try_emplace(project_key(*project));
    Tally& tally = it->second;
    if (created) {
      tally.name = project_identity(*project).second;
      if (auto* repo = std::get_if<LocalRepositoryProject>(project)) tally.location = path_text(repo->path);
      if (auto* dir = std::get_if<LocalDirectoryProject>(project)) tally.location = path_text(dir->path);
      // Only local repositories and directories get a location, so only they can be worktrees.
      tally.is_worktree = tally.location && is_codex_worktree(*tally.location);
    }
    tally.chats += group.chats;
    raise(tally.latest, group.latest);
  }

  struct Row {
    ProjectEntry entry;
    std::optional<ModifiedAt> latest;
  };
  std::map<std::string, Row, std::less<>> rows;
  std::map<std::string, std::optional<ModifiedAt>, std::less<>> worktree_latest;
  for (auto& [key, tally] : tallies) {
    if (!tally.is_worktree) {
      // A project that is not a worktree becomes its own row under its key, with no worktrees
      // listed.
      rows[key] = Row{ProjectEntry{key, tally.name, tally.chats, {}}, tally.latest};
      continue;
    }
    std::optional<std::string> branch;
    // A branch is recorded only when the revision found at the worktree path is a git one.
    RevisionInfo revision = revision_info(std::filesystem::path(*tally.location));
    if (auto* git = std::get_if<GitRevision>(&revision)) branch = git->branch;
    worktree_latest[key] = tally.latest;
    // Worktrees with the same name share one row, keyed "worktrees:" followed by the name, or
    // "worktrees:" alone when unnamed. Its chats are the sum, and its latest time the maximum,
    // over its worktrees.
    std::string row_id = "worktrees:" + tally.name.value_or("");
    auto [it, created] = rows.try_emplace(row_id);
    if (created) it->second = Row{ProjectEntry{row_id, tally.name, 0, {}}, std::nullopt};
    it->second.entry.chats += tally.chats;
    it->second.entry.worktrees.push_back(ProjectWorktreeEntry{key, tally.chats, *tally.location, branch});
    raise(it->second.latest, tally.latest);
  }

  std::string text = common::to_lower(project.query);
  std::vector<Row> kept;
  for (auto& [id, row] : rows) {
    // Case-insensitive substring match on the name; an unnamed row is kept only when the query is
    // empty.
    bool keep = row.entry.name ? common::to_lower(*row.entry.name).find(text) != std::string::npos : text.empty();
    if (keep) kept.push_back(std::move(row));
  }
  // Ids are map keys and so distinct, which makes the order total.
  std::stable_sort(kept.begin(), kept.end(), [](const Row& a, const Row& b) {
    return listed_newer_first(a.latest, a.entry.id, b.latest, b.entry.id);
  });
  out.project_total = kept.size();
  for (Row& row : page_of(std::move(kept), project.number, project.size)) {
    std::stable_sort(row.entry.worktrees.begin(), row.entry.worktrees.end(),
                     [&](const ProjectWorktreeEntry& a, const ProjectWorktreeEntry& b) {
                       // worktree_latest holds every worktree key, so these lookups add no
                       // entries. Worktrees are put newest first only for the rows on the page.
                       return listed_newer_first(worktree_latest[a.id], a.id, worktree_latest[b.id], b.id);
                     });
    out.projects.push_back(std::move(row.entry));
  }
}

HistorySearchScope QueryInput::search_scope() const {
  // Without a project or worktree scope, the search covers every chat under the same filter.
  if (!chat.project_id && !chat.worktree_path) return AllChatsScope{chat.filter};
  ListedChatsScope scope;
  scope.filter = chat.filter;
  std::optional<std::string> first_any;
  catalog.for_each_stored([&](const ChatEntry& entry, bool) {
    if (!in_scope(chat, entry)) return;
    scope.chats.push_back(entry.chat_ref);
    if (!entry.project_id) return;
    if (!first_any) first_any = entry.project_id;
    auto id = common_api::ProjectId::from_str(*entry.project_id);
    // Prefers the first project id that parses and is not a legacy repository; ids that fail to
    // parse are passed over here.
    if (!scope.project_id && id.ok() && !common_api::is_legacy_repository(*id)) scope.project_id = entry.project_id;
  });
  // Falls back to the first project id seen at all when none qualified.
  if (!scope.project_id) scope.project_id = first_any;
  return scope;
}

}  // namespace norvane::desktop
