#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "common/result.h"
#include "desktop-common/desktop_error.h"

// Which chat files are in use right now: files any process holds open, and whether Claude Code
// runs. Cleanup asks before it decides what may go and again right before each removal.
namespace norvane::desktop {

// The programs asked and how long each may take. Tests point them at stand-in scripts.
struct ActivityTools {
  std::string lsof = "lsof";
  std::string pgrep = "pgrep";
  std::chrono::steady_clock::duration time_bound = std::chrono::seconds(120);
};

// The files open anywhere on the computer at one moment: the absolute paths lsof printed, and
// the (device, inode) of every descriptor under /proc. lsof escapes unusual bytes in names, so
// such a path never matches; the inode set still catches the file.
struct OpenFileSet {
  std::set<std::string, std::less<>> paths;
  std::set<std::pair<dev_t, ino_t>> inodes;

  bool contains_path(std::string_view path) const { return paths.find(path) != paths.end(); }
  bool contains_inode(dev_t device, ino_t inode) const { return inodes.count({device, inode}) != 0; }
  // Whether `path` is open by name or, when it can be stat()ed, by its inode.
  bool contains(const std::filesystem::path& path) const;
};

// Runs `lsof -nP -Fn` and scans /proc. Incomplete output (over the capture limit) or an overrun
// of the time bound fails as `ActiveChatCheck`: a partial list would make an open file look closed.
Result<OpenFileSet, DesktopError> open_files(const ActivityTools& tools = {});

// Whether any process's command line names claude or claude-code as a whole word.
Result<bool, DesktopError> is_claude_code_running(const ActivityTools& tools = {});

// The set of paths of lsof's field output (lines "n/…"); the text must be UTF-8.
Result<OpenFileSet, DesktopError> parse_lsof_names(std::string_view output);

}  // namespace norvane::desktop
