#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json/value.h"
#include "common/result.h"

namespace norvane::desktop {

// One Codex worktree of a project row.
struct ProjectWorktreeEntry {
  std::string id;  // the worktree's own project key
  std::uint64_t chats = 0;
  std::string location;
  std::optional<std::string> branch;
  friend bool operator==(const ProjectWorktreeEntry&, const ProjectWorktreeEntry&) = default;
};

// A project's display name; absent stands for a project without one, written
// {"kind":"unavailable"}.
using ProjectName = std::optional<std::string>;

// One row of the project page.
struct ProjectEntry {
  std::string id;  // the project key, or "worktrees:" and the name for a row of worktrees
  ProjectName name;
  std::uint64_t chats = 0;
  std::vector<ProjectWorktreeEntry> worktrees;
  friend bool operator==(const ProjectEntry&, const ProjectEntry&) = default;
};

void append_json(std::string& out, const ProjectEntry& entry);
Result<ProjectEntry> read_project_entry(const common::json::Value& value);

}  // namespace norvane::desktop
