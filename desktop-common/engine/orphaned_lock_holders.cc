#include "desktop-common/engine/orphaned_lock_holders.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "async/child_process.h"
#include "async/detail/exit_fd.h"
#include "async/time.h"
#include "common/os_error.h"

namespace norvane::desktop {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct FileId {
  dev_t device;
  ino_t inode;
  std::string path;  // as the kernel names it in /proc/<pid>/fd: links resolved
};

// Whether the descriptor behind `link` (in /proc/<pid>/fd) is open on `file`. Its text is read
// first, which touches no file system: a stat of every descriptor would reach each one's file
// system, and hang on a dead network mount. Only a descriptor named as the lock is then checked.
bool names(const std::string& link, const FileId& file) {
  std::string text(file.path.size() + 1, '\0');
  const ssize_t length = ::readlink(link.c_str(), text.data(), text.size());
  if (length < 0 || static_cast<std::size_t>(length) != file.path.size()) return false;
  text.resize(static_cast<std::size_t>(length));
  if (text != file.path) return false;
  struct stat info {};
  return ::stat(link.c_str(), &info) == 0 && info.st_dev == file.device && info.st_ino == file.inode;
}

// The descriptors of process `pid` open on `file`; empty when it has none, or when they cannot be
// read (another user's process, or one that has ended).
std::vector<int> descriptors_on(const std::string& pid, const FileId& file) {
  std::vector<int> found;
  const std::string dir = "/proc/" + pid + "/fd";
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return found;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string fd = entry->d_name;
    if (fd.empty() || fd.find_first_not_of("0123456789") != std::string::npos) continue;
    if (names(dir + "/" + fd, file)) found.push_back(std::stoi(fd));
  }
  ::closedir(listing);
  return found;
}

std::optional<pid_t> parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), {});
  // "<pid> (<name>) <state> <parent> ...": the name may hold anything, so its last ')' ends it.
  const auto close = stat.rfind(')');
  if (close == std::string::npos || stat.size() < close + 5) return std::nullopt;
  try {
    return static_cast<pid_t>(std::stol(stat.substr(close + 4)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool ours(pid_t pid) {
  struct stat info {};
  return ::stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0 && info.st_uid == ::geteuid();
}

bool ended(int pidfd) {
  pollfd entry{pidfd, POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0;
}

// Waits up to `bound` for every holder to end; whether they all did.
boost::asio::awaitable<bool> all_ended(const std::vector<OrphanedHolder>& holders, Clock::duration bound) {
  const auto deadline = Clock::now() + bound;
  for (;;) {
    bool all = true;
    for (const auto& holder : holders) all = all && ended(holder.pidfd.get());
    if (all) co_return true;
    if (Clock::now() >= deadline) co_return false;
    co_await async::sleep_for(async::detail::kExitPollTick);
  }
}

}  // namespace

Result<std::vector<OrphanedHolder>> orphaned_lock_holders(const fs::path& lock_file) {
  struct stat info {};
  if (::stat(lock_file.c_str(), &info) != 0) return Unexpected(os_error(errno));
  std::error_code resolve_error;
  fs::path resolved = fs::canonical(lock_file, resolve_error);
  if (resolve_error) return Unexpected(os_error(resolve_error.value()));
  const FileId file{info.st_dev, info.st_ino, resolved.string()};

  std::map<pid_t, std::vector<int>> holders;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return Unexpected(os_error(errno));
  while (const dirent* entry = ::readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    auto fds = descriptors_on(pid, file);
    if (!fds.empty()) holders.emplace(static_cast<pid_t>(std::stol(pid)), std::move(fds));
  }
  ::closedir(proc);

  std::vector<OrphanedHolder> orphans;
  for (const auto& [pid, fds] : holders) {
    const auto parent = parent_of(pid);
    const bool orphaned = fds == std::vector<int>{0} && parent && !holders.contains(*parent) && ours(pid);
    if (!orphaned) return std::vector<OrphanedHolder>();
    async::UniqueFd pidfd(async::detail::open_exit_fd(pid));
    if (!pidfd) {
      if (errno == ESRCH) continue;  // ended meanwhile
      return Unexpected(os_error(errno));
    }
    // Checked again once the pidfd is open: the id may have been taken by another process since.
    if (!names("/proc/" + std::to_string(pid) + "/fd/0", file)) continue;
    orphans.push_back(OrphanedHolder{pid, std::move(pidfd)});
  }
  return orphans;
}

boost::asio::awaitable<Status> end_orphaned_holders(std::vector<OrphanedHolder> holders, Clock::duration grace,
                                                    Clock::duration bound) {
  for (const auto& holder : holders) {
    (void)async::send_signal(holder.pid, holder.pidfd.get(), SIGTERM);
    (void)async::send_signal(holder.pid, holder.pidfd.get(), SIGCONT);
  }
  if (co_await all_ended(holders, grace)) co_return Status();
  for (const auto& holder : holders) {
    if (ended(holder.pidfd.get())) continue;
    auto killed = async::send_signal(holder.pid, holder.pidfd.get(), SIGKILL);
    if (!killed && !ended(holder.pidfd.get())) {
      co_return Unexpected(Error("could not end process " + std::to_string(holder.pid), killed.error()));
    }
  }
  if (co_await all_ended(holders, bound)) co_return Status();
  co_return fail("a process left holding the lock did not end");
}

}  // namespace norvane::desktop
