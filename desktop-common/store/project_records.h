#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/codec/codec.h"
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

namespace codec = common::codec;

// How a project name travels: {"kind":"known","value":…}, or {"kind":"unavailable"} for none.
enum class ProjectNameKind : std::uint8_t { known, unavailable };
struct ProjectNameRecord {
  ProjectNameKind kind = ProjectNameKind::unavailable;
  std::string value;
};
constexpr auto codec_schema(codec::Type<ProjectNameKind>) {
  return codec::strings<ProjectNameKind>({"known", "unavailable"});
}
constexpr auto codec_schema(codec::Type<ProjectNameRecord>) {
  using R = ProjectNameRecord;
  return codec::selected<R>(
      "internally tagged enum ProjectName", "kind", &R::kind,
      [](ProjectNameKind kind) -> std::size_t { return kind == ProjectNameKind::known ? 1 : 0; }, codec::fields<R>(),
      codec::fields<R>(codec::required("value", &R::value)));
}

ProjectNameRecord project_name_record(const ProjectName& name);
ProjectName project_name(ProjectNameRecord&& record);
using ProjectNameCodec = codec::AsRecordCodec<ProjectName, ProjectNameRecord, &project_name_record, &project_name>;

constexpr auto codec_schema(codec::Type<ProjectWorktreeEntry>) {
  using W = ProjectWorktreeEntry;
  return codec::record<W>("struct ProjectWorktreeEntry", codec::open, codec::required("id", &W::id),
                          codec::required("chats", &W::chats), codec::required("location", &W::location),
                          codec::null_when_none("branch", &W::branch))
      .objects_only();
}
constexpr auto codec_schema(codec::Type<ProjectEntry>) {
  using E = ProjectEntry;
  return codec::record<E>("struct ProjectEntry", codec::open, codec::required("id", &E::id),
                          codec::required<ProjectNameCodec>("name", &E::name), codec::required("chats", &E::chats),
                          codec::required("worktrees", &E::worktrees))
      .objects_only();
}

void append_json(std::string& out, const ProjectEntry& entry);
Result<ProjectEntry> read_project_entry(const common::json::Value& value);

}  // namespace norvane::desktop
