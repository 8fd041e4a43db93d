#pragma once

// TEMPORARY STAND-INS, to be replaced: discovery, the local state file and the local indexer
// are written elsewhere. These records hold only what the store reads of them; switch the
// includes to the real types when they land and drop this file.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common-api/online_records.h"
#include "common/result.h"
#include "desktop-common/automation_settings.h"
#include "desktop-common/desktop_error.h"
#include "desktop-common/file_observation.h"

namespace norvane::desktop {

// One chat file found by discovery.
struct LocalTrace {
  common_api::ChatId chat_id{};
  std::string path{};
  std::optional<std::string> cwd{};
  std::optional<std::string> project_id{};
  std::optional<std::string> title{};
  std::optional<common_api::ChatId> parent_chat_id{};
  std::optional<std::string> agent_path{};
  std::optional<std::string> agent_nickname{};
  std::int64_t modified_seconds = 0;  // since 1970; negative before it
  std::uint32_t modified_nanos = 0;
  std::uint64_t size = 0;
  common_api::SourceKind source = common_api::SourceKind::codex;
  bool from_repository_url = false;  // the file recorded its Git repository URL
};

// One chat of a stored catalog (the local state file, or a local index's list of originals).
struct StoredTrace {
  common_api::SourceKind source = common_api::SourceKind::codex;
  common_api::ChatId chat_id{};
  std::string original_path{};
  std::optional<std::string> project{};  // the working directory
  std::optional<std::string> project_id{};
  std::optional<std::string> title{};
  std::optional<common_api::ChatId> parent_chat_id{};
  std::optional<std::string> agent_path{};
  std::optional<std::string> agent_nickname{};
  std::optional<FileObservation> uploaded_observation{};
  bool has_uploaded_hash = false;
};

// A stored catalog; `chats` is in the order of their keys.
struct DesktopState {
  bool has_backup_account = false;
  std::vector<StoredTrace> chats{};
};

// The outcome of indexing one chat.
struct LocalIndexReport {
  std::optional<FileObservation> observation{};
  std::uint64_t checked = 0;
  std::uint64_t new_messages = 0;
  std::uint64_t changing = 0;
  bool unchanged = false;  // the chat needed no indexing
};

// The readers of the saved settings and state, given their paths.
struct SavedStateReader {
  std::function<Result<AutomationSettings, DesktopError>(const std::string& path)> settings;
  std::function<Result<DesktopState, DesktopError>(const std::string& path)> state;
};

}  // namespace norvane::desktop
