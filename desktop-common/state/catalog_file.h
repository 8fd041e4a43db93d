#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "desktop-common/desktop_error.h"
#include "desktop-common/state/file_identity.h"

// The worker's own catalog files (the local state, the automation settings, the local indexes'
// lists of originals): private to the user, replaced whole, never seen half written.
namespace norvane::desktop::catalog_file {

// A catalog file's identity, or that there is no file: a copy parsed earlier is still the
// file's content while its identity is the same.
struct Identity {
  bool exists = false;
  FileIdentity file;  // all zero when the file does not exist
  bool same_as(const Identity& other) const { return exists == other.exists && file == other.file; }
};

// The identity of `path`, with `exists` false when it does not exist. Any other failure is
// `LocalFile` with the path.
Result<Identity, DesktopError> identify(const std::filesystem::path& path);

// The whole file, or nothing when it does not exist. Any other failure is `LocalFile` with
// the path.
Result<std::optional<std::string>, DesktopError> read(const std::filesystem::path& path);

// Writes every byte to `fd`, retrying short and interrupted writes; `path` names it in errors.
Result<void, DesktopError> write_all(int fd, std::string_view bytes, const std::filesystem::path& path);

// Creates `dir` and its missing ancestors, each new one with mode 0700; an existing directory
// keeps its mode. Fails with `LocalFile` for `dir`.
Result<void, DesktopError> create_directories(const std::filesystem::path& dir);

// Replaces `path` by `bytes` through `temp`, a file in the same directory: created or truncated
// with mode 0600, written, flushed to disk and renamed over `path`, so that after a crash the
// file holds the old or the new bytes, never an empty file. Saves of one path within this
// process take turns, since they may share `temp`. A failed write is `LocalFile` with `temp`
// (which may be left behind), a failed rename `LocalFile` with `path`.
Result<void, DesktopError> save_private(const std::filesystem::path& path, std::string_view bytes,
                                        const std::filesystem::path& temp);

// Moves a damaged catalog file aside (`set_aside_damaged`: "<name>.damaged-<UTC time>" beside it),
// so that the next save starts afresh while the old bytes stay for the user. Only the file `seen`
// names is moved: when another file has been saved at `path` since, nothing happens and the result
// is empty. Saves of `path` in this process wait meanwhile. Failures are `LocalFile` with `path`.
Result<std::optional<std::filesystem::path>, DesktopError> set_aside(const std::filesystem::path& path,
                                                                     const Identity& seen);

// Runs `change`, a load–change–save of `path`, holding the update lock of `path`: an in-process
// mutex first (Linux emulates flock per process on NFS), then an exclusive flock on
// "<path>.lock" (created 0600, never removed), which holds among processes and threads alike.
// Waits for both. Failing to take the file lock is `LocalFile` with the lock's path.
Result<void, DesktopError> update(const std::filesystem::path& path,
                                  const std::function<Result<void, DesktopError>()>& change);

}  // namespace norvane::desktop::catalog_file
