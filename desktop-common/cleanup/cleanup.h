#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "common-api/online_records.h"
#include "common/result.h"
#include "desktop-common/cleanup/active_files.h"
#include "desktop-common/desktop_error.h"
#include "desktop-common/model/file_observation.h"
#include "desktop-common/state/backup_account.h"
#include "desktop-common/state/desktop_state.h"
#include "desktop-common/state/file_identity.h"
#include "desktop-common/store/application_store.h"
#include "desktop-common/store/cleanup_records.h"

// Freeing disk space: removing local chat files whose exact bytes are proven to be online. A
// file goes only when it is not in use, unchanged since its upload receipt, hashed now to the
// receipt's digest, and its online copy, downloaded again, has that same digest. Every chosen
// chat is proven before the first file goes.
namespace norvane::desktop {

class NorvaneClient;

// The tools asked about open files and Claude Code, and the clock ages are measured on.
struct CleanupOptions {
  ActivityTools tools;
  std::function<std::int64_t()> now_seconds;  // seconds since 1970; empty: the system clock

  std::int64_t now() const;
};

struct CleanupReport {
  std::uint64_t files = 0;       // removed
  std::uint64_t bytes = 0;       // their sizes, saturating
  std::uint64_t skipped = 0;     // in use or changing
  std::uint64_t unverified = 0;  // backup not proven

  friend bool operator==(const CleanupReport&, const CleanupReport&) = default;
};

// A chat whose local bytes were proven to be online, ready to be removed.
struct VerifiedTarget {
  std::filesystem::path path;  // canonical
  FileObservation observation;
  FileIdentity identity;  // what the file was when it was proven
  common_api::ChatRef chat;
};

// The state, when its upload receipts belong to `account`.
Result<DesktopState, DesktopError> account_state(const std::filesystem::path& state_path, const BackupAccount& account);

// Whether the file's first line is a "session_meta" record of a thread the user started.
bool is_codex_user_chat(const std::filesystem::path& path);

// The chat file's canonical path when its file may be removed at all: not open, an archived
// user-started Codex chat, or a Claude Code chat directly in a project folder, backed up at
// least an hour ago, while no Claude Code runs.
std::optional<std::filesystem::path> eligible_path(const StoredTrace& chat, const std::filesystem::path& home,
                                                   const OpenFileSet& open, bool claude_code_running,
                                                   std::int64_t now_seconds);

// The chats a cleanup of `scope` could remove now, newest receipt first.
Result<CleanupPreview, DesktopError> cleanup_preview(const std::filesystem::path& state_path,
                                                     const std::filesystem::path& home, const BackupAccount& account,
                                                     CleanupScope scope, const CleanupOptions& options = {});

// The file's BLAKE3 digest (64 lowercase hex digits), or nothing when it changed while read.
Result<std::optional<std::string>, DesktopError> stable_hash(const std::filesystem::path& path);

// Proves every chosen chat, then removes the proven files. Blocks its thread while the tools
// run and files are hashed.
boost::asio::awaitable<Result<CleanupReport, DesktopError>> cleanup_selected(
    NorvaneClient client, std::filesystem::path state_path, std::filesystem::path home,
    std::vector<common_api::ChatRef> chats, CleanupOptions options = {});

// `cleanup_selected` over every chat of the local state.
boost::asio::awaitable<Result<CleanupReport, DesktopError>> cleanup_inactive(NorvaneClient client,
                                                                            std::filesystem::path state_path,
                                                                            std::filesystem::path home,
                                                                            CleanupOptions options = {});

// The removal half: asks about open files and Claude Code again, then removes each target still
// exactly as proven, telling `store` of each removal. Counts go into `report`.
Result<void, DesktopError> cleanup_verified_targets(const std::vector<VerifiedTarget>& targets, ApplicationStore& store,
                                                    const CleanupOptions& options, CleanupReport& report);

}  // namespace norvane::desktop
