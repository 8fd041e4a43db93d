#include "desktop-common/restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <random>

#include <fmt/format.h>

#include "async/read_chunks.h"
#include "async/unique_fd.h"
#include "desktop-common/catalog_file.h"

namespace norvane::desktop {

namespace {

using async::UniqueFd;

DesktopError file_error(const std::filesystem::path& path, int error) {
  return DesktopError::local_file(path, std::error_code(error, std::generic_category()));
}

// Whether the file at `path` holds exactly `bytes`, compared as it streams by.
Result<bool, DesktopError> holds_exactly(const std::filesystem::path& path, std::string_view bytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return Unexpected(file_error(path, errno));
  std::array<char, 65536> buffer;
  std::size_t at = 0;
  bool same = true;
  int error = async::read_chunks(fd.get(), buffer, [&](std::string_view chunk) {
    if (same && (at + chunk.size() > bytes.size() || bytes.compare(at, chunk.size(), chunk) != 0)) same = false;
    at += chunk.size();
  });
  if (error != 0) return Unexpected(file_error(path, error));
  return same && at == bytes.size();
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
  struct stat info {};
  if (::stat(destination.c_str(), &info) == 0) {
    auto same = holds_exactly(destination, bytes);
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
