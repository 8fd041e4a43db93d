#include "search-engine/index_folder.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "search-engine/shortage.h"

namespace norvane::search_engine {

namespace {

// The held folders by path, the one held last first: a folder set aside and made again at its
// place is held again while its old holder may still be going.
std::shared_mutex held_mutex;
std::map<std::string, std::vector<const IndexFolder*>, std::less<>>& held() {
  static auto* folders = new std::map<std::string, std::vector<const IndexFolder*>, std::less<>>();  // outlives every connection
  return *folders;
}

// A descriptor of its own of the held folder that `path` names directly or holds directly, and the
// name in it ("." for the folder itself); none when no held folder has it, and an invalid one when
// it could not be duplicated (errno tells why). Duplicated under the lock, so that nothing that
// could wait (an open, a slow disk) ever holds it: a holder closes its descriptor under the
// exclusive lock.
std::optional<async::UniqueFd> held_folder_of(std::string_view path, std::string& name) {
  std::shared_lock lock(held_mutex);
  const IndexFolder* holder = nullptr;
  if (auto it = held().find(path); it != held().end()) {
    name = ".";
    holder = it->second.back();
  } else if (const auto slash = path.rfind('/'); slash != std::string_view::npos && slash != 0) {
    if (auto parent = held().find(path.substr(0, slash)); parent != held().end()) {
      name = std::string(path.substr(slash + 1));
      holder = parent->second.back();
    }
  }
  if (holder == nullptr) return std::nullopt;
  return async::UniqueFd(::fcntl(holder->descriptor(), F_DUPFD_CLOEXEC, 0));
}

std::atomic<int> descriptor_ceiling{INT_MAX};

int refuse(int fd, int error) {
  ::close(fd);
  errno = error;
  return -1;
}

// Opens a file through the held folder that has it, never waiting: without O_NONBLOCK, a FIFO put
// in a database's place would block the open until a writer came, for good. In a held folder,
// anything but a file (for the folder itself, a folder) is refused once open, before SQLite reads
// it, and a descriptor at or past the ceiling is given back as if there were none left.
int open_in_place(const char* path, int flags, int mode) {
  std::string name;
  const std::optional<async::UniqueFd> folder = held_folder_of(path, name);
  if (folder && !*folder) return -1;
  int fd;
  if (!folder) {
    fd = ::open(path, flags | O_NONBLOCK, mode);
  } else if (name == ".") {
    fd = ::openat(folder->get(), ".", flags | O_NONBLOCK, mode);
  } else {
    fd = ::openat(folder->get(), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK, mode);
  }
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return refuse(fd, errno);
  if (folder) {
    const bool expected = name == "." ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
    if (!expected) return refuse(fd, name == "." ? ENOTDIR : EINVAL);
    if (fd >= descriptor_ceiling.load(std::memory_order_relaxed)) return refuse(fd, EMFILE);
  } else if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
    return refuse(fd, EINVAL);
  }
  if ((flags & O_NONBLOCK) == 0) {
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return refuse(fd, errno);
  }
  return fd;
}

// SQLite opens a file read-only when opening it for writing fails (a database, its log, their
// shared memory, a journal), and every write of that connection then fails as "readonly" for as
// long as it is open, or the retry fails for a reason of its own (the log that could not be made
// is missing): taken for damage, not for what it was. A write refused in passing (see passing_of:
// short of descriptors, memory or disk space) is noted, and the read-only retry that SQLite makes
// at once on the same thread is refused with the same error: the open fails as what it is, and is
// tried again later. Kept without allocating: the note is taken when memory is short too.
struct RefusedWrite {
  std::array<char, 512 + 1> path{};  // SQLite's unix files take paths of at most 512 bytes
  int error = 0;

  bool of(const char* other) const { return error != 0 && std::strncmp(path.data(), other, path.size()) == 0; }
};
thread_local RefusedWrite refused_write;

int open_file(const char* path, int flags, int mode) {
  const bool retried = (flags & O_ACCMODE) == O_RDONLY && refused_write.of(path);
  const int refused = std::exchange(refused_write.error, 0);
  if (retried) {
    errno = refused;
    return -1;
  }
  const int fd = open_in_place(path, flags, mode);
  if (fd < 0 && (flags & O_ACCMODE) == O_RDWR && passing_of(errno) != Passing::no &&
      std::strlen(path) < refused_write.path.size()) {
    refused_write.error = errno;
    std::strcpy(refused_write.path.data(), path);
  }
  return fd;
}

int unlink_file(const char* path) {
  std::string name;
  const std::optional<async::UniqueFd> folder = held_folder_of(path, name);
  if (!folder || name == ".") return ::unlink(path);
  if (!*folder) return -1;
  return ::unlinkat(folder->get(), name.c_str(), 0);
}

}  // namespace

IndexFolder::IndexFolder(std::string path, async::UniqueFd folder) : path_(std::move(path)), folder_(std::move(folder)) {
  std::unique_lock lock(held_mutex);
  held()[path_].push_back(this);
}

IndexFolder::~IndexFolder() {
  std::unique_lock lock(held_mutex);
  // Closed under the lock: an open that found this holder is done with its descriptor.
  folder_.reset();
  auto it = held().find(path_);
  if (it == held().end()) return;
  std::erase(it->second, this);
  if (it->second.empty()) held().erase(it);
}

Outcome<std::unique_ptr<IndexFolder>> IndexFolder::open(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return internal_error("could not create the index directory " + path + ": " + ec.message());
  async::UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return Unexpected(system_failure("could not open the index directory " + path, errno));
  return std::make_unique<IndexFolder>(path, std::move(folder));
}

Outcome<std::unique_ptr<IndexFolder>> IndexFolder::held_again() const {
  async::UniqueFd again(::fcntl(folder_.get(), F_DUPFD_CLOEXEC, 0));
  if (!again) return Unexpected(system_failure("could not open the index directory " + path_, errno));
  return std::make_unique<IndexFolder>(path_, std::move(again));
}

int write_refused_in_passing(const std::string& path) { return refused_write.of(path.c_str()) ? refused_write.error : 0; }

void set_index_descriptor_ceiling(int ceiling) { descriptor_ceiling.store(ceiling, std::memory_order_relaxed); }

bool open_sqlite_files_through_held_folders() {
  sqlite3_vfs* unix_vfs = sqlite3_vfs_find(nullptr);
  if (unix_vfs == nullptr || unix_vfs->iVersion < 3 || unix_vfs->xSetSystemCall == nullptr) return false;
  return unix_vfs->xSetSystemCall(unix_vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&open_file)) == SQLITE_OK &&
         unix_vfs->xSetSystemCall(unix_vfs, "unlink", reinterpret_cast<sqlite3_syscall_ptr>(&unlink_file)) == SQLITE_OK;
}

}  // namespace norvane::search_engine
