#pragma once

#include <memory>
#include <string>

#include "async/unique_fd.h"
#include "search-engine/http_error.h"

namespace norvane::search_engine {

// An index's folder, held open by descriptor for as long as its databases may be opened. SQLite
// opens files by path, and a path is walked again at every open: a name on it swapped for a link
// in between would have it make files wherever the link leads. While a folder is held, every file
// SQLite opens, creates or deletes directly in it (databases, logs, shared memory) goes through the
// descriptor instead (openat, O_NOFOLLOW), whatever has become of the path.
class IndexFolder {
 public:
  // Holds `folder`, the folder at `path`, a path without links (as databases in it are opened with
  // SQLITE_OPEN_NOFOLLOW, a link on their path makes SQLite refuse them).
  IndexFolder(std::string path, async::UniqueFd folder);
  ~IndexFolder();
  IndexFolder(const IndexFolder&) = delete;
  IndexFolder& operator=(const IndexFolder&) = delete;

  // Opens the folder at `path` (created with its parents when missing), for a caller that has no
  // other claim on the place: the engine's own places go through IndexPlaces instead.
  static Outcome<std::unique_ptr<IndexFolder>> open(const std::string& path);

  // The same folder held once more, through a descriptor of its own: for checks that open its files
  // while another holder may be closed.
  Outcome<std::unique_ptr<IndexFolder>> held_again() const;

  const std::string& path() const { return path_; }
  int descriptor() const { return folder_.get(); }

 private:
  std::string path_;
  async::UniqueFd folder_;
};

// Keeps the descriptors from `ceiling` up for the rest of the engine (its connections): a file of a
// held folder that would get one fails to open as if none were left, a shortage that passes once
// other indexes are closed. Unlimited until set.
void set_index_descriptor_ceiling(int ceiling);

// The error number for which this thread's last opening of a file, `path`, for writing was refused
// in passing (see passing_of), when nothing was opened since; 0 otherwise. SQLite opens a database
// read-only when it cannot open it for writing: the engine refuses that retry in passing, but a
// later SQLite may reuse a descriptor of its own for it.
int write_refused_in_passing(const std::string& path);

// Has SQLite's unix files open and delete through held folders (see IndexFolder); false when this
// SQLite cannot. Called once, when SQLite is set up, before any connection is opened.
bool open_sqlite_files_through_held_folders();

}  // namespace norvane::search_engine
