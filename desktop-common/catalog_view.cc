#include "desktop-common/catalog_view.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <type_traits>
#include <unordered_map>

#include "common-api/project_id.h"
#include "common/unicode.h"
#include "desktop-common/git_identity.h"
#include "desktop-common/project_info.h"
#include "desktop-common/snapshot_compilation.h"

namespace norvane::desktop {
namespace {

// Newest first: a time before none, later before earlier, then the identifier ascending.
bool newer_first(const std::optional<ModifiedAt>& a_time, std::string_view a_id,
                 const std::optional<ModifiedAt>& b_time, std::string_view b_id) {
  if (a_time.has_value() != b_time.has_value()) return a_time.has_value();
  if (a_time && *a_time != *b_time) return *a_time > *b_time;
  return a_id < b_id;
}

// Items [number * size, number * size + size), none past the end.
template <typename T>
std::vector<T> page_of(std::vector<T> items, std::uint64_t number, std::uint64_t size) {
  std::vector<T> page;
  if (size == 0 || number > items.size() / size) return page;
  std::size_t start = number * size;
  for (std::size_t i = start; i < items.size() && i - start < size; ++i) page.push_back(std::move(items[i]));
  return page;
}

bool in_scope(const PageRequest& request, const ChatEntry& entry) {
  if (request.project_id && project_key(entry.project) != *request.project_id) return false;
  if (request.worktree_path) {
    if (request.worktree_path->empty()) return !entry.project_path.has_value();
    return entry.project_path && path_text(*entry.project_path) == *request.worktree_path;
  }
  return true;
}

bool passes_filter(ChatFilter filter, const ChatEntry& entry, bool uploaded) {
  switch (filter) {
    case ChatFilter::all: return true;
    case ChatFilter::local: return entry.local;
    case ChatFilter::uploaded: return uploaded;
  }
  return true;
}

// Title, agent path, agent nickname, project name, source and id, joined by spaces, with "_"
// read as a space, in lowercase.
std::string search_line(const ChatEntry& entry) {
  std::string line = entry.title;
  line += ' ';
  if (entry.subagent && entry.subagent->agent_path) line += *entry.subagent->agent_path;
  line += ' ';
  if (entry.subagent && entry.subagent->agent_nickname) line += *entry.subagent->agent_nickname;
  line += ' ';
  if (auto name = project_identity(entry.project).second) line += *name;
  line += ' ';
  line += to_string(entry.source);
  line += ' ';
  line += entry.id;
  std::replace(line.begin(), line.end(), '_', ' ');
  return common::to_lower(line);
}

struct Tally {
  std::optional<std::string> name;
  std::optional<std::string> location;
  bool is_worktree = false;
  std::uint64_t chats = 0;
  std::optional<ModifiedAt> latest;
};

void raise(std::optional<ModifiedAt>& latest, const std::optional<ModifiedAt>& time) {
  if (time && (!latest || *time > *latest)) latest = time;
}

// Projects by value, through pointers to the rows that hold them.
struct ProjectInfoHash {
  std::size_t operator()(const ProjectInfo* project) const {
    const std::hash<std::string_view> text;
    std::size_t seed = project->index();
    const auto mix = [&](std::string_view part) { seed ^= text(part) + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2); };
    std::visit(
        [&](const auto& p) {
          using T = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<T, GithubProject>) {
            mix(p.user);
            mix(p.repo);
          } else if constexpr (std::is_same_v<T, RemoteProject>) {
            mix(p.host);
            mix(p.path);
          } else if constexpr (std::is_same_v<T, LocalRepositoryProject> || std::is_same_v<T, LocalDirectoryProject>) {
            mix(p.path);
          }
        },
        *project);
    return seed;
  }
};
struct ProjectInfoEqual {
  bool operator()(const ProjectInfo* a, const ProjectInfo* b) const { return *a == *b; }
};

}  // namespace

std::optional<ChatEntry> CatalogView::find(std::string_view key) const {
  const ChatEntry* stored = entries_.find(key);
  if (!stored) return std::nullopt;
  return shown(key, *stored);
}

ChatEntry CatalogView::shown(std::string_view key, const ChatEntry& stored) const {
  return shown_entry(stored, backup_facts_.find(key), index_facts_.find(key), account_generation_);
}

bool is_codex_worktree(std::string_view text) {
  std::filesystem::path path(text);
  bool after_codex = false;
  for (const auto& component : path) {
    if (after_codex && component == "worktrees") return true;
    after_codex = component == ".codex";
  }
  return false;
}

QueryResult QueryInput::resolve() const {
  QueryResult out;
  std::string text = common::to_lower(chat.query);
  // Rows are only pointed at (the view keeps them) until the page is known; only its keys are copied.
  struct Kept {
    std::optional<ModifiedAt> time;
    const ChatEntry* entry;
  };
  std::vector<Kept> kept;
  kept.reserve(catalog.size());
  catalog.for_each_stored([&](const ChatEntry& entry, bool uploaded) {
    if (!in_scope(chat, entry) || !passes_filter(chat.filter, entry, uploaded)) return;
    if (!text.empty() && search_line(entry).find(text) == std::string::npos) return;
    kept.push_back({entry.modified_at, &entry});
  });
  // Ids are unique, so the order is total and only the rows up to the page's end need sorting.
  const auto newer = [](const Kept& a, const Kept& b) { return newer_first(a.time, a.entry->id, b.time, b.entry->id); };
  out.chat_total = kept.size();
  if (chat.size != 0 && chat.number <= kept.size() / chat.size) {
    const std::size_t start = chat.number * chat.size;
    const std::size_t end = std::min<std::uint64_t>(kept.size(), start + chat.size);
    std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(end), kept.end(), newer);
    for (std::size_t i = start; i < end; ++i) out.chat_keys.push_back(kept[i].entry->id);
  }
  resolve_project_page(out);
  out.input = *this;
  return out;
}

void QueryInput::resolve_project_page(QueryResult& out) const {
  // Chats are first grouped by their project's fields, hashed in place; only the distinct
  // projects, far fewer than the chats, get their key built.
  struct Group {
    std::uint64_t chats = 0;
    std::optional<ModifiedAt> latest;
  };
  std::unordered_map<const ProjectInfo*, Group, ProjectInfoHash, ProjectInfoEqual> groups;
  catalog.for_each_stored([&](const ChatEntry& entry, bool) {
    if (std::holds_alternative<StandaloneProject>(entry.project)) return;
    Group& group = groups[&entry.project];
    ++group.chats;
    raise(group.latest, entry.modified_at);
  });
  std::map<std::string, Tally, std::less<>> tallies;
  for (const auto& [project, group] : groups) {
    auto [it, created] = tallies.try_emplace(project_key(*project));
    Tally& tally = it->second;
    if (created) {
      tally.name = project_identity(*project).second;
      if (auto* repo = std::get_if<LocalRepositoryProject>(project)) tally.location = path_text(repo->path);
      if (auto* dir = std::get_if<LocalDirectoryProject>(project)) tally.location = path_text(dir->path);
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
      rows[key] = Row{ProjectEntry{key, tally.name, tally.chats, {}}, tally.latest};
      continue;
    }
    std::optional<std::string> branch;
    RevisionInfo revision = revision_info(std::filesystem::path(*tally.location));
    if (auto* git = std::get_if<GitRevision>(&revision)) branch = git->branch;
    worktree_latest[key] = tally.latest;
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
    bool keep = row.entry.name ? common::to_lower(*row.entry.name).find(text) != std::string::npos : text.empty();
    if (keep) kept.push_back(std::move(row));
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Row& a, const Row& b) {
    return newer_first(a.latest, a.entry.id, b.latest, b.entry.id);
  });
  out.project_total = kept.size();
  for (Row& row : page_of(std::move(kept), project.number, project.size)) {
    std::stable_sort(row.entry.worktrees.begin(), row.entry.worktrees.end(),
                     [&](const ProjectWorktreeEntry& a, const ProjectWorktreeEntry& b) {
                       return newer_first(worktree_latest[a.id], a.id, worktree_latest[b.id], b.id);
                     });
    out.projects.push_back(std::move(row.entry));
  }
}

HistorySearchScope QueryInput::search_scope() const {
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
    if (!scope.project_id && id.ok() && !common_api::is_legacy_repository(*id)) scope.project_id = entry.project_id;
  });
  if (!scope.project_id) scope.project_id = first_any;
  return scope;
}

}  // namespace norvane::desktop
