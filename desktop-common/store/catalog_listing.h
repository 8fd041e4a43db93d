#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop-common/model/chat_entry.h"
#include "desktop-common/store/search_records.h"
#include "desktop-common/store/store_data.h"

namespace norvane::desktop {

// The catalog reduced to what page resolution reads, worked out once per catalog state: per row
// its time, filter facts and its project's number among the distinct projects, and per project
// the chat count and latest time. A page query then walks small rows instead of the catalog's
// nodes, and compares projects once each rather than once per chat.
struct CatalogListing {
  struct Row {
    std::optional<ModifiedAt> time;  // the entry's `modified_at`
    const ChatEntry* entry;
    std::uint32_t project;  // index into `projects`
    bool uploaded;          // an online copy is recorded
    bool local;             // the entry's own `local`, kept here so that filtering reads no entry
  };
  struct Project {
    const ProjectInfo* info;  // that of the first row holding it
    std::uint64_t chats = 0;
    std::optional<ModifiedAt> latest;
  };

  // The maps the rows point into, held so that the rows stay valid and the state is recognised.
  CatalogMap entries;
  BackupFactMap backup_facts;
  std::vector<Row> rows;  // in key order
  std::vector<Project> projects;

  // The lowercase text row `row` is matched against; worked out for every row on the first call.
  const std::string& search_line(std::size_t row) const;

  static std::shared_ptr<const CatalogListing> build(const CatalogMap& entries, const BackupFactMap& backup_facts);

 private:
  mutable std::once_flag search_lines_once_;
  mutable std::vector<std::string> search_lines_;
};

// The listing of the last catalog state asked for, shared by the views taken from one store, so
// that page queries over an unchanged catalog do not build it again.
class CatalogListingCache {
 public:
  std::shared_ptr<const CatalogListing> get(const CatalogMap& entries, const BackupFactMap& backup_facts);

 private:
  std::mutex mutex_;
  std::shared_ptr<const CatalogListing> last_;
};

// Calls `visit(const ChatEntry& stored, bool uploaded)` in key order. Both maps are in key order,
// so the facts are walked beside the rows instead of looked up.
template <typename F>
void for_each_with_upload(const CatalogMap& entries, const BackupFactMap& backup_facts, F&& visit) {
  auto fact = backup_facts.begin();
  const auto facts_end = backup_facts.end();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    const std::string& key = it.key();
    while (fact != facts_end && fact.key() < key) ++fact;
    visit(it.value(), fact != facts_end && fact.key() == key && fact.value().uploaded);
  }
}

// Newest first: a time before none, later before earlier, then the identifier ascending.
bool listed_newer_first(const std::optional<ModifiedAt>& a_time, std::string_view a_id, const std::optional<ModifiedAt>& b_time,
                 std::string_view b_id);

}  // namespace norvane::desktop
