#include "common/set_aside.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>

#include "common/os_error.h"

namespace norvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMark = ".damaged-";
// The most copies of one name made in one second: "-2" up to "-1000".
constexpr int kMostCopies = 1000;
constexpr const char* kStampFormat = "%Y%m%dT%H%M%SZ";
// "20260301T090000Z": eight digits, T, six digits, Z.
constexpr std::string_view kStampShape = "ddddddddTddddddZ";
static_assert(kMark.size() + kStampShape.size() + std::string_view("-1000").size() == kLongestSetAsideSuffix);

// Moves `from` to `to` in `folder` unless `to` is taken (EEXIST); 0 or the errno. Some file systems
// (NFS, eCryptfs, FUSE without rename2) refuse the no-replace rename: there the name is first taken
// by an empty file or folder of our own, made exclusively, which a plain rename then replaces. Only
// that placeholder is ever replaced; a link would not do, as folders cannot be linked and some of
// those file systems have no links at all.
int move_without_replacing(int folder, const char* from, const char* to) {
  if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  struct stat info {};
  if (::fstatat(folder, from, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  const bool is_folder = S_ISDIR(info.st_mode);
  if (is_folder) {
    if (::mkdirat(folder, to, 0700) != 0) return errno;
  } else {
    int placeholder = ::openat(folder, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (placeholder < 0) return errno;
    ::close(placeholder);
  }
  if (::renameat(folder, from, folder, to) == 0) return 0;
  const int error = errno;
  ::unlinkat(folder, to, is_folder ? AT_REMOVEDIR : 0);
  return error;
}

}  // namespace

Result<std::string> set_aside_damaged_at(int parent, const std::string& name, const std::string& shown,
                                         std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, kStampFormat, &utc);
  const std::string base = name + std::string(kMark) + stamp;
  for (int attempt = 1;; ++attempt) {
    std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    const int error = move_without_replacing(parent, name.c_str(), target.c_str());
    if (error == 0) {
      // `parent` may be an O_PATH descriptor, which cannot be synced itself.
      int dir = ::openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
      }
      return target;
    }
    if (error != EEXIST || attempt >= kMostCopies) return Unexpected(Error("could not set aside " + shown, os_error(error)));
  }
}

Result<fs::path> set_aside_damaged(const fs::path& path, std::chrono::system_clock::time_point now) {
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  // A rename needs only write and search on the folder, not read.
  const int folder = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    const int error = errno;
    return Unexpected(Error("could not set aside " + path.native(), os_error(error)));
  }
  const std::string name = path.filename().native();
  auto moved = set_aside_damaged_at(folder, name, path.native(), now);
  ::close(folder);
  if (!moved) return Unexpected(std::move(moved).error());
  return fs::path(path.native() + moved->substr(name.size()));
}

bool is_set_aside_name(std::string_view entry, std::string_view name) {
  if (!entry.starts_with(name) || !entry.substr(name.size()).starts_with(kMark)) return false;
  std::string_view rest = entry.substr(name.size() + kMark.size());
  auto digits = [](std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (rest.size() < kStampShape.size()) return false;
  for (std::size_t i = 0; i < kStampShape.size(); ++i) {
    if (kStampShape[i] == 'd' ? !digits(rest.substr(i, 1)) : rest[i] != kStampShape[i]) return false;
  }
  rest.remove_prefix(kStampShape.size());
  if (rest.empty()) return true;
  // The second and later copies of one second, without leading zeros.
  if (rest.front() != '-') return false;
  rest.remove_prefix(1);
  return digits(rest) && rest.front() != '0' && rest.size() <= 4 && rest != "1" && std::stoi(std::string(rest)) <= kMostCopies;
}

}  // namespace norvane
