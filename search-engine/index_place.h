#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "async/unique_fd.h"
#include "search-engine/http_error.h"
#include "search-engine/index_folder.h"
#include "search-engine/node_config.h"

namespace norvane::search_engine {

// Where a node's indexes may keep their files: strictly inside the folder that holds the node's own
// folder (where the worker keeps its local history beside the engine's files), and inside the
// node's folder only under its default index root; never in the node's folder itself, its metastore
// or its data folder, and never through a link. A place is compared by its canonical path: the
// allowed folder's real path followed by the storage path's own names, without `.`, `..` or empty
// names, so that two spellings of one folder are one place.
class IndexPlaces {
 public:
  // The rules of the node that `config` describes, whose metastore folder exists.
  static Outcome<IndexPlaces> of(const NodeConfig& config);

  // The canonical place of a storage path, or why an index may not live there.
  Outcome<std::string> place(std::string_view directory) const;

  // Opens the folder at a canonical place name by name from the allowed folder, none of them
  // followed if a link (openat, O_NOFOLLOW), making the missing ones (0700) when `create`: a name
  // swapped for a link meanwhile fails the open instead of leading out. A creation (`create`) takes
  // an existing folder only when it holds nothing but an index's files, so no folder or file of
  // Norvane's becomes an index's.
  Outcome<std::unique_ptr<IndexFolder>> open(const std::string& place, bool create) const;

  // The folder holding a canonical place, opened as `open` does (nothing made): what is done to the
  // place's own name in it (such as setting it aside) stays inside, whatever that name has become.
  Outcome<async::UniqueFd> open_parent(const std::string& place) const;

  // Whether one of two canonical places is, or holds, the other.
  static bool overlap(const std::string& a, const std::string& b);

 private:
  std::filesystem::path allowed_;       // real path
  std::filesystem::path spelled_;       // as the configuration spells it, without `.` and `//`
  std::filesystem::path node_;          // canonical, like the three below
  std::filesystem::path metastore_;
  std::filesystem::path data_;
  std::filesystem::path default_root_;  // empty when the configuration names none
};

}  // namespace norvane::search_engine
