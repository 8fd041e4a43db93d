#pragma once

#include <cstdint>

namespace norvane::desktop {

// The running or final counts of one backup run.
struct BackupSummary {
  std::uint64_t total = 0;         // local chats the run considered, before the backup choice
  std::uint64_t uploaded = 0;      // uploaded in this run
  std::uint64_t unchanged = 0;     // already backed up with the same content
  std::uint64_t changing = 0;      // file changing while read, so not backed up
  std::uint64_t not_selected = 0;  // left out by the backup choice; never above total
  friend bool operator==(const BackupSummary&, const BackupSummary&) = default;
};

}  // namespace norvane::desktop
