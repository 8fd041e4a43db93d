#include "desktop-common/state/catalog_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "async/read_chunks.h"
#include "async/unique_fd.h"
#include "common/set_aside.h"

namespace norvane::desktop::catalog_file {

namespace fs = std::filesystem;

namespace {

DesktopError os_failure(const fs::path& path, int error) {
  return DesktopError::local_file(path, std::error_code(error, std::generic_category()));
}

// The in-process locks of one catalog path: one for each save, one for each load–change–save.
struct PathLocks {
  std::mutex save;
  std::mutex update;
};

// One entry per catalog path ever used; the process uses only a handful.
PathLocks& locks_of(const fs::path& path) {
  static std::mutex registry_mutex;
  static std::map<fs::path, std::unique_ptr<PathLocks>> registry;
  std::error_code ec;
  fs::path key = fs::absolute(path, ec).lexically_normal();
  if (ec) key = path.lexically_normal();
  std::lock_guard guard(registry_mutex);
  std::unique_ptr<PathLocks>& slot = registry[key];
  if (!slot) slot = std::make_unique<PathLocks>();
  return *slot;
}

}  // namespace

Result<Identity, DesktopError> identify(const fs::path& path) {
  struct stat info {};
  Identity seen;
  if (::stat(path.c_str(), &info) == 0) {
    seen.exists = true;
    seen.file = FileIdentity::of(info);
  } else if (errno != ENOENT) {
    return Unexpected(os_failure(path, errno));
  }
  return seen;
}

Result<void, DesktopError> write_all(int fd, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Unexpected(os_failure(path, errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::optional<std::string>, DesktopError> read(const fs::path& path) {
  int raw = -1;
  do {
    raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Unexpected(os_failure(path, errno));
  }
  async::UniqueFd fd(raw);
  std::string bytes;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  if (int error = async::read_chunks(fd.get(), buffer, [&](std::string_view chunk) { bytes.append(chunk); })) {
    return Unexpected(os_failure(path, error));
  }
  return std::optional<std::string>(std::move(bytes));
}

Result<void, DesktopError> create_directories(const fs::path& dir) {
  fs::path partial;
  for (const fs::path& part : dir) {
    partial /= part;
    if (partial == dir.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) == 0) continue;
    int error = errno;
    struct stat info {};
    if (error == EEXIST && ::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    return Unexpected(os_failure(dir, error == EEXIST ? ENOTDIR : error));
  }
  return {};
}

Result<void, DesktopError> save_private(const fs::path& path, std::string_view bytes, const fs::path& temp) {
  std::lock_guard turn(locks_of(path).save);
  int raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (raw < 0) return Unexpected(os_failure(temp, errno));
  async::UniqueFd fd(raw);
  // A temporary file left by an older program may carry wider permissions.
  if (::fchmod(fd.get(), 0600) != 0) return Unexpected(os_failure(temp, errno));
  if (auto written = write_all(fd.get(), bytes, temp); !written.ok()) return written;
  if (::fsync(fd.get()) != 0) return Unexpected(os_failure(temp, errno));
  if (::close(fd.release()) != 0) return Unexpected(os_failure(temp, errno));
  if (::rename(temp.c_str(), path.c_str()) != 0) return Unexpected(os_failure(path, errno));
  return {};
}

Result<std::optional<fs::path>, DesktopError> set_aside(const fs::path& path, const Identity& seen) {
  std::lock_guard turn(locks_of(path).save);
  auto now = identify(path);
  if (!now.ok()) return Unexpected(std::move(now).error());
  if (!seen.exists || !now->same_as(seen)) return std::optional<fs::path>();
  auto moved = set_aside_damaged(path);
  if (!moved) return Unexpected(DesktopError::local_file(path, std::move(moved).error()));
  return std::optional<fs::path>(std::move(moved).value());
}

Result<void, DesktopError> update(const fs::path& path, const std::function<Result<void, DesktopError>()>& change) {
  std::lock_guard turn(locks_of(path).update);
  fs::path lock_path = path;
  lock_path += ".lock";
  int raw = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (raw < 0) return Unexpected(os_failure(lock_path, errno));
  async::UniqueFd fd(raw);
  int locked;
  do {
    locked = ::flock(fd.get(), LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) return Unexpected(os_failure(lock_path, errno));
  // Closing the descriptor releases the lock, after `change` has renamed its file into place.
  return change();
}

}  // namespace norvane::desktop::catalog_file
