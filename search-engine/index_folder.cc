#include "search-engine/index_folder.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <system_error>
#include <vector>

namespace norvane::search_engine {

namespace {

// The held folders by path, the one held last first: a folder set aside and made again at its
// place is held again while its old holder may still be going.
std::shared_mutex held_mutex;
std::map<std::string, std::vector<const IndexFolder*>, std::less<>>& held() {
  static auto* folders = new std::map<std::string, std::vector<const IndexFolder*>, std::less<>>();  // outlives every connection
  return *folders;
}

// The held folder that `path` names directly or holds directly, and the name in it ("." for the
// folder itself); -1 when there is none. Called with held_mutex held, and the descriptor used before
// it is let go: a holder closes its descriptor under the exclusive lock.
int held_folder_of(std::string_view path, std::string& name) {
  if (auto it = held().find(path); it != held().end()) {
    name = ".";
    return it->second.back()->descriptor();
  }
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return -1;
  auto it = held().find(path.substr(0, slash));
  if (it == held().end()) return -1;
  name = std::string(path.substr(slash + 1));
  return it->second.back()->descriptor();
}

int open_file(const char* path, int flags, int mode) {
  std::string name;
  std::shared_lock lock(held_mutex);
  const int folder = held_folder_of(path, name);
  if (folder < 0) return ::open(path, flags, mode);
  if (name == ".") return ::openat(folder, ".", flags, mode);
  return ::openat(folder, name.c_str(), flags | O_NOFOLLOW, mode);
}

int unlink_file(const char* path) {
  std::string name;
  std::shared_lock lock(held_mutex);
  const int folder = held_folder_of(path, name);
  if (folder < 0 || name == ".") return ::unlink(path);
  return ::unlinkat(folder, name.c_str(), 0);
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
  if (!folder) return internal_error("could not open the index directory " + path + ": " + std::strerror(errno));
  return std::make_unique<IndexFolder>(path, std::move(folder));
}

Outcome<std::unique_ptr<IndexFolder>> IndexFolder::held_again() const {
  async::UniqueFd again(::fcntl(folder_.get(), F_DUPFD_CLOEXEC, 0));
  if (!again) return internal_error("could not open the index directory " + path_ + ": " + std::strerror(errno));
  return std::make_unique<IndexFolder>(path_, std::move(again));
}

bool open_sqlite_files_through_held_folders() {
  sqlite3_vfs* unix_vfs = sqlite3_vfs_find(nullptr);
  if (unix_vfs == nullptr || unix_vfs->iVersion < 3 || unix_vfs->xSetSystemCall == nullptr) return false;
  return unix_vfs->xSetSystemCall(unix_vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&open_file)) == SQLITE_OK &&
         unix_vfs->xSetSystemCall(unix_vfs, "unlink", reinterpret_cast<sqlite3_syscall_ptr>(&unlink_file)) == SQLITE_OK;
}

}  // namespace norvane::search_engine
