#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common-api/identifiers.h"
#include "common-api/project_id.h"
#include "common-api/source_kind.h"
#include "desktop-common/model/chat_entry.h"

namespace norvane::desktop {

// One chat file found by discovery, as it was when it was inspected.
struct LocalTrace {
  common_api::SourceKind source = common_api::SourceKind::codex;
  common_api::ChatId chat_id;
  std::string path;  // the root joined with the directories walked and the file name
  std::optional<std::string> cwd;  // the working directory the chat recorded
  std::optional<common_api::ProjectId> project_id;
  bool project_from_remote = false;  // `project_id` came from the repository URL the chat recorded
  std::optional<std::string> title;  // always filled by discovery
  std::optional<common_api::ChatId> parent_chat_id;
  std::optional<std::string> agent_path;
  std::optional<std::string> agent_nickname;
  ModifiedAt modified;  // seconds since 1970 (negative before it) and nanoseconds
  std::uint64_t size = 0;

  friend bool operator==(const LocalTrace&, const LocalTrace&) = default;
};

}  // namespace norvane::desktop
