/*
 * Builds, once per catalog state, a flat listing of chat rows and their distinct projects, and
 * caches the last one built. CatalogListing::build walks the entries and backup facts together in
 * key order. It numbers each distinct project by value through a pointer-keyed hash map, and
 * records per row its time, flags and project number. Search lines are made for all rows on the
 * first search_line call. CatalogListingCache::get returns its last listing while both maps report
 * the same state, and otherwise builds a new one and keeps it.
 */
#include "desktop-common/store/catalog_listing.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include "common/unicode.h"
#include "desktop-common/model/project_info.h"

namespace norvane::desktop {
namespace {

// Projects by value, through pointers to the rows that hold them.
struct ProjectInfoHash {
  // Seeded with the variant's alternative index, so the same path under a local repository and
  // under a local directory starts from different seeds. Only the fields that tell projects apart
  // are mixed in, and any other alternative hashes to its index alone.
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
  // Compares the pointed-to values, so two rows whose projects are equal but stored apart share
  // one project number.
  bool operator()(const ProjectInfo* a, const ProjectInfo* b) const { return *a == *b; }
};

// Title, agent path, agent nickname, project name, source and id, joined by spaces, with "_"
// read as a space, in lowercase.
std::string search_line_of(const ChatEntry& entry) {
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
  // A title "Fix_build" appears as "fix build" in the line, so the query "fix build" matches it.
  std::replace(line.begin(), line.end(), '_', ' ');
  return common::to_lower(line);
}

}  // namespace

bool listed_newer_first(const std::optional<ModifiedAt>& a_time, std::string_view a_id, const std::optional<ModifiedAt>& b_time,
                 std::string_view b_id) {
  // A present time sorts first: a with a time against b with none gives true, and the reverse
  // gives false.
  if (a_time.has_value() != b_time.has_value()) return a_time.has_value();
  // Reached with both times present or both absent; equal times fall through to the identifier.
  if (a_time && *a_time != *b_time) return *a_time > *b_time;
  return a_id < b_id;
}

std::shared_ptr<const CatalogListing> CatalogListing::build(const CatalogMap& entries, const BackupFactMap& backup_facts) {
  auto listing = std::make_shared<CatalogListing>();
  listing->entries = entries;
  listing->backup_facts = backup_facts;
  listing->rows.reserve(entries.size());
  std::unordered_map<const ProjectInfo*, std::uint32_t, ProjectInfoHash, ProjectInfoEqual> numbers;
  for_each_with_upload(entries, backup_facts, [&](const ChatEntry& entry, bool uploaded) {
    // The next free number is offered but taken only when this project value is new; the project
    // is then appended, so its index equals that number.
    auto [it, created] = numbers.try_emplace(&entry.project, static_cast<std::uint32_t>(listing->projects.size()));
    if (created) listing->projects.push_back(Project{&entry.project, 0, std::nullopt});
    Project& project = listing->projects[it->second];
    ++project.chats;
    // latest keeps the greatest present time; rows with none never lower or clear it.
    if (entry.modified_at && (!project.latest || *entry.modified_at > *project.latest)) project.latest = entry.modified_at;
    listing->rows.push_back(Row{entry.modified_at, &entry, it->second, uploaded, entry.local});
  });
  return listing;
}

const std::string& CatalogListing::search_line(std::size_t row) const {
  // call_once lets several readers of one shared listing build the lines once; row must be below
  // rows.size().
  std::call_once(search_lines_once_, [this] {
    search_lines_.reserve(rows.size());
    for (const Row& r : rows) search_lines_.push_back(search_line_of(*r.entry));
  });
  return search_lines_[row];
}

std::shared_ptr<CatalogListingCache> new_catalog_listing_cache() { return std::make_shared<CatalogListingCache>(); }

std::shared_ptr<const CatalogListing> CatalogListingCache::get(const CatalogMap& entries,
                                                               const BackupFactMap& backup_facts) {
  {
    std::lock_guard held(mutex_);
    // The same state in both maps means the cached rows still describe the catalog.
    if (last_ && last_->entries.same_state(entries) && last_->backup_facts.same_state(backup_facts)) return last_;
  }
  // Built outside the lock: a query over another state does not wait for this one.
  auto built = CatalogListing::build(entries, backup_facts);
  std::lock_guard held(mutex_);
  // When two callers build at once, the last to finish replaces last_; each caller still returns
  // its own listing.
  last_ = built;
  return built;
}

}  // namespace norvane::desktop
