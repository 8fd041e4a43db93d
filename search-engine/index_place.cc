/*
 * Turns the path a request gives for an index's storage into a place under the folder that holds
 * the node's folder, then opens it without following links. `of` derives the folders from the
 * configuration, and `place` checks a requested path against them. `open` and `open_parent` then
 * walk from the allowed folder name by name, so a link put on the path after the check is refused
 * rather than followed.
 */
#include "search-engine/index_place.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "async/unique_fd.h"
#include "common/set_aside.h"
#include "search-engine/folder_at.h"
#include "search-engine/index_store.h"
#include "search-engine/shortage.h"
#include "search-engine/sqlite.h"

namespace norvane::search_engine {

namespace fs = std::filesystem;

namespace {

// The path without a last empty name ("/a/b/" is "/a/b").
fs::path without_trailing_slash(fs::path path) {
  // "/a/b/" has an empty filename and becomes "/a/b". The root "/" has no relative part, so it
  // stays as it is.
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

bool inside_or_at(const fs::path& path, const fs::path& folder) {
  // Compared name by name, not as text. With folder "/a/b", both "/a/b/c" and "/a/b" are inside,
  // but "/a/bc" is not.
  auto [end_folder, end_path] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end_folder == folder.end();
}

bool strictly_inside(const fs::path& path, const fs::path& folder) {
  return inside_or_at(path, folder) && path != folder;
}

// A configured folder by its real path, the missing part of it as spelled.
fs::path canonical_folder(const std::string& folder) {
  std::error_code ec;
  // When resolving fails, the configured spelling, normalized lexically, stands instead.
  fs::path real = fs::weakly_canonical(folder, ec);
  return without_trailing_slash(ec ? fs::path(folder).lexically_normal() : real);
}

// Whether the folder holds nothing but an index's files: regular files whose names begin with
// "index" (its databases, their logs and shared memory).
bool holds_only_index_files(int folder) {
  const auto names = names_in(folder);
  return names && std::all_of(names->begin(), names->end(), [&](const std::string& name) {
           struct stat info {};
           return name.starts_with("index") && ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                  S_ISREG(info.st_mode);
         });
}

}  // namespace

Outcome<IndexPlaces> IndexPlaces::of(const NodeConfig& config) {
  IndexPlaces places;
  places.metastore_ = canonical_folder(config.metastore_dir);
  // With metastore "/srv/nodes/n1/meta", the node is "/srv/nodes/n1", and the allowed folder is
  // its resolved parent "/srv/nodes". `spelled_` is that same parent as the configuration writes
  // it.
  places.node_ = places.metastore_.parent_path();
  std::error_code ec;
  places.allowed_ = fs::canonical(places.node_.parent_path(), ec);
  if (ec) return internal_error("could not find the folder of " + places.node_.string() + ": " + ec.message());
  places.spelled_ = without_trailing_slash(fs::path(config.metastore_dir).lexically_normal()).parent_path().parent_path();
  places.data_ = canonical_folder(fs::path(config.data_dir).is_absolute() ? config.data_dir
                                                                          : (places.node_ / config.data_dir).string());
  // Without a usable default root, `default_root_` stays empty, and no place inside the node's
  // folder passes.
  if (auto root = file_uri_path(config.default_index_root); root) places.default_root_ = canonical_folder(*root);
  return places;
}

Outcome<std::string> IndexPlaces::place(std::string_view directory) const {
  const std::string spelled(directory);
  auto outside = [&] {
    return bad_request("the storage of an index must lie inside " + allowed_.string() + ", not at " + spelled);
  };
  // Nor a line feed: the path is written into the engine's log. Not shown, for the same reason.
  if (std::any_of(spelled.begin(), spelled.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
    return bad_request("the storage of an index must not hold a control character");
  }
  const fs::path wanted(spelled);
  // Relative paths and ".." names are refused before normalizing, so no normalization can carry a
  // path across the allowed folder's bound.
  if (!wanted.is_absolute()) return outside();
  for (const auto& part : wanted) {
    if (part == "..") return outside();
  }
  const fs::path normal = without_trailing_slash(wanted.lexically_normal());
  fs::path place;
  // A path under the configured spelling is moved under the real folder. With `spelled_`
  // "/data/nodes" and `allowed_` "/srv/nodes", "/data/nodes/x" becomes "/srv/nodes/x". The allowed
  // folder itself is never a place.
  if (strictly_inside(normal, allowed_)) {
    place = normal;
  } else if (strictly_inside(normal, spelled_)) {
    place = allowed_ / normal.lexically_relative(spelled_);
  } else {
    return outside();
  }
  // A place is refused when it is at, inside or around the metastore or data folder, when it holds
  // the node's folder, or when it lies inside the node's folder but outside the default root. With
  // default root "/srv/nodes/n1/indexes", "/srv/nodes/n1/indexes/a" passes and
  // "/srv/nodes/n1/cache" does not.
  const bool engines = inside_or_at(place, metastore_) || inside_or_at(metastore_, place) ||
                       inside_or_at(place, data_) || inside_or_at(data_, place) || inside_or_at(node_, place) ||
                       (inside_or_at(place, node_) && (default_root_.empty() || !strictly_inside(place, default_root_)));
  if (engines) return bad_request("the storage of an index must not be the engine's own folder, not " + spelled);
  // Refused before anything is made for it: the folders would be made, and the databases not. A
  // damaged index's folder is set aside under its name made longer.
  constexpr std::size_t kLongestName = NAME_MAX - kLongestSetAsideSuffix;
  for (const auto& name : place) {
    if (name.native().size() > kLongestName) {
      return bad_request("the storage of an index must not have a name longer than " + std::to_string(kLongestName) +
                         " bytes");
    }
  }
  std::size_t longest_shard = 0;
  for (std::size_t k = 0; k < kShards; ++k) longest_shard = std::max(longest_shard, IndexStore::shard_file(k).size());
  // One byte is kept for the slash before a shard's name, so the place joined to its longest shard
  // name stays within `kLongestDatabasePath`.
  const std::size_t longest = kLongestDatabasePath - 1 - longest_shard;
  if (place.native().size() > longest) {
    return bad_request("the storage of an index must have a path of at most " + std::to_string(longest) +
                       " bytes, not " + std::to_string(place.native().size()));
  }
  return place.string();
}

namespace {

// Opens the folder at `relative` inside `allowed`, name by name, none of them followed if a link,
// making the missing ones (0700) when `create`.
Outcome<async::UniqueFd> walk(const fs::path& allowed, const fs::path& relative, bool create, const std::string& place) {
  // The allowed folder is a resolved path and is opened plainly. Only the names below it are
  // opened with O_NOFOLLOW.
  async::UniqueFd folder(::open(allowed.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return Unexpected(system_failure("could not open " + allowed.string(), errno));
  for (const auto& name : relative) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = ::openat(folder.get(), name.c_str(), kFlags);
    if (next < 0 && errno == ENOENT && create) {
      // EEXIST covers another maker winning the race. The open that follows decides whether what
      // stands there is a folder.
      if (::mkdirat(folder.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        return Unexpected(system_failure("could not create the index directory " + place, errno));
      }
      next = ::openat(folder.get(), name.c_str(), kFlags);
    }
    // With O_NOFOLLOW and O_DIRECTORY, a link gives ELOOP and a file gives ENOTDIR.
    if (next < 0 && (errno == ELOOP || errno == ENOTDIR)) {
      return bad_request("the storage of an index must be a folder, not a link or a file: " + place);
    }
    if (next < 0) return Unexpected(system_failure("could not open the index directory " + place, errno));
    folder = async::UniqueFd(next);
  }
  return folder;
}

}  // namespace

Outcome<std::unique_ptr<IndexFolder>> IndexPlaces::open(const std::string& place, bool create) const {
  async::UniqueFd folder = NORVANE_TRY(walk(allowed_, fs::path(place).lexically_relative(allowed_), create, place));
  // An empty folder passes. One holding anything else, or one that cannot be listed, is refused.
  if (create && !holds_only_index_files(folder.get())) {
    return bad_request("the storage of an index must be a new folder or an index's own, not " + place);
  }
  return std::make_unique<IndexFolder>(place, std::move(folder));
}

Outcome<async::UniqueFd> IndexPlaces::open_parent(const std::string& place) const {
  // When the place lies directly in the allowed folder, the relative path is ".", and the walk
  // reopens the allowed folder itself.
  return walk(allowed_, fs::path(place).parent_path().lexically_relative(allowed_), false, place);
}

bool IndexPlaces::overlap(const std::string& a, const std::string& b) {
  // Compared name by name in both directions, without resolving links. "/a/b" and "/a/b/c"
  // overlap, while "/a/b" and "/a/bc" do not.
  return inside_or_at(fs::path(a), fs::path(b)) || inside_or_at(fs::path(b), fs::path(a));
}

}  // namespace norvane::search_engine
