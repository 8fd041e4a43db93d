#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common-api/identifiers.h"
#include "common-api/source_kind.h"
#include "common/result.h"
#include "desktop-common/desktop_error.h"

// Putting a downloaded chat file back without ever replacing a file that is already there.
namespace norvane::desktop {

struct RestoreOutcome {
  std::filesystem::path destination;
  std::uint64_t bytes = 0;
  bool already_present = false;  // the same bytes were there; nothing was written

  friend bool operator==(const RestoreOutcome&, const RestoreOutcome&) = default;
};

// Where a chat with no known place is restored: below the home directory, in the folder each
// agent reads ("rollout-restored-<id>.jsonl" in .codex/archived_sessions, "<id>.jsonl" in
// .claude/projects/-norvane-restored).
std::filesystem::path fallback_path(const std::filesystem::path& home, common_api::SourceKind source,
                                    const common_api::ChatId& chat_id);

// Writes `bytes` to `destination`, which must not exist yet, or succeeds without writing when it
// already holds exactly these bytes. The bytes go to a private temporary file (unique name,
// created exclusively, mode 0600) that is flushed and then hard-linked into place: the link
// never replaces anything, and the destination is either absent or complete. Missing parent
// directories are created.
Result<RestoreOutcome, DesktopError> restore_bytes(const std::filesystem::path& destination, std::string_view bytes);

}  // namespace norvane::desktop
