#include "desktop-common/cleanup/restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <random>

#include <fmt/format.h>

#include "async/read_chunks.h"
#include "async/unique_fd.h"
#include "desktop-common/state/catalog_file.h"

namespace norvane::desktop {

namespace {

using async::UniqueFd;

DesktopError file_error(const std::filesystem::path& path, int error) {
  return DesktopError::local_file(path, std::error_code(error, std::generic_category()));
}

// Whether the open file holds exactly `bytes`, compared as it streams by.
Result<bool, DesktopError> holds_exactly(int fd, const std::filesystem::path& path, std::string_view bytes) {
  std::array<char, 65536> buffer;
  std::size_t at = 0;
  bool same = true;
  int error = async::read_chunks(fd, buffer, [&](std::string_view chunk) {
    same = at + chunk.size() <= bytes.size() && bytes.compare(at, chunk.size(), chunk) == 0;
    at += chunk.size();
    return same;  // the first difference settles it
  });
  if (error != 0) return Unexpected(file_error(path, error));
  return same && at == bytes.size();
}

// What stands at the destination: nothing (empty), or the regular file opened for reading. A
// FIFO would block the open or the read for ever, a device may never end, and a link may lead
// anywhere: anything but a regular file is refused before it is opened, and the open neither
// follows a link nor waits, so that what was checked is what is read.
Result<std::optional<UniqueFd>, DesktopError> open_existing(const std::filesystem::path& destination) {
  struct stat info {};
  if (::lstat(destination.c_str(), &info) != 0) return std::optional<UniqueFd>();
  auto not_regular = [&] {
    return Unexpected(DesktopError::invalid_restore_destination("not a regular file: " + destination.string()));
  };
  if (S_ISDIR(info.st_mode)) return Unexpected(file_error(destination, EISDIR));
  if (!S_ISREG(info.st_mode)) return not_regular();
  UniqueFd fd(::open(destination.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    if (errno == ELOOP) return not_regular();
    return Unexpected(file_error(destination, errno));
  }
  if (::fstat(fd.get(), &info) != 0) return Unexpected(file_error(destination, errno));
  if (S_ISDIR(info.st_mode)) return Unexpected(file_error(destination, EISDIR));
  if (!S_ISREG(info.st_mode)) return not_regular();
  return std::optional<UniqueFd>(std::move(fd));
}

// Two restores in one process, or a stale file of a dead process that had our id, never share
// a name.
std::string temporary_name() {
  std::random_device random;
  std::uint64_t suffix = (std::uint64_t{random()} << 32) | random();
  return fmt::format(".norvane-restore-{}-{:016x}.tmp", ::getpid(), suffix);
}

Result<void, DesktopError> sync_directory(const std::filesystem::path& directory) {
  UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd || ::fsync(fd.get()) != 0) return Unexpected(file_error(directory, errno));
  return {};
}

// Writes the bytes to a new temporary file beside the destination and links it into place.
// The temporary name is removed whatever happens once it exists.
Result<void, DesktopError> link_new_file(const std::filesystem::path& parent, const std::filesystem::path& destination,
                                         std::string_view bytes) {
  std::filesystem::path temporary = parent / temporary_name();
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return Unexpected(file_error(temporary, errno));
  auto written = [&]() -> Result<void, DesktopError> {
    if (auto wrote = catalog_file::write_all(fd.get(), bytes, temporary); !wrote) return wrote;
    if (::fsync(fd.get()) != 0) return Unexpected(file_error(temporary, errno));
    // link() never replaces: a destination created since the check makes it fail.
    if (::link(temporary.c_str(), destination.c_str()) != 0) return Unexpected(file_error(destination, errno));
    return {};
  }();
  fd.reset();
  ::unlink(temporary.c_str());
  if (!written) return written;
  return sync_directory(parent);
}

}  // namespace

std::filesystem::path fallback_path(const std::filesystem::path& home, common_api::SourceKind source,
                                    const common_api::ChatId& chat_id) {
  if (source == common_api::SourceKind::codex) {
    return home / ".codex" / "archived_sessions" / ("rollout-restored-" + chat_id.str() + ".jsonl");
  }
  return home / ".claude" / "projects" / "-norvane-restored" / (chat_id.str() + ".jsonl");
}

Result<RestoreOutcome, DesktopError> restore_bytes(const std::filesystem::path& destination, std::string_view bytes) {
  RestoreOutcome outcome{destination, bytes.size(), false};
  auto existing = open_existing(destination);
  if (!existing) return Unexpected(std::move(existing).error());
  if (*existing) {
    auto same = holds_exactly((*existing)->get(), destination, bytes);
    if (!same) return Unexpected(std::move(same).error());
    if (!*same) return Unexpected(DesktopError::restore_destination_exists(destination));
    outcome.already_present = true;
    return outcome;
  }
  std::filesystem::path parent = destination.parent_path();
  if (parent.empty() || !destination.has_filename()) {
    return Unexpected(DesktopError::invalid_restore_destination("destination has no parent"));
  }
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (error) return Unexpected(DesktopError::local_file(parent, error));
  if (auto linked = link_new_file(parent, destination, bytes); !linked) return Unexpected(std::move(linked).error());
  return outcome;
}

}  // namespace norvane::desktop
