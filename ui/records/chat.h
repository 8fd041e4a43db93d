/*
 * Declares the chat row record and the sum types it holds, each paired with a codec_schema that
 * lists its field and value names. The methods defined in chat.cc turn the stored fields into the
 * names and labels the interface shows. ui_check reports an invalid ProjectInfo or RevisionInfo as
 * a message.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/codec/codec.h"

// One chat row with its agent, sub-agent details, project and Git revision, and every name
// and label the interface derives from them.
namespace norvane::ui {

namespace c = common::codec;

// The pieces of a "/"-separated path, empty pieces dropped; views into `path`.
std::vector<std::string_view> path_pieces(std::string_view path);

enum class AgentSource : std::uint8_t { codex, claude_code };
// The claude_code value is written "claude-code" with a hyphen here, unlike the "claude_code" used
// by McpHost.
constexpr auto codec_schema(c::Type<AgentSource>) { return c::strings<AgentSource>({"codex", "claude-code"}); }
std::string_view chat_icon_asset_name(AgentSource source);  // "CodexMuted", "ClaudeCodeMuted"
std::string_view name_of(AgentSource source);               // "Codex", "Claude Code"

enum class IndexStatus : std::uint8_t { pending, indexed, failed };
constexpr auto codec_schema(c::Type<IndexStatus>) { return c::strings<IndexStatus>({"pending", "indexed", "failed"}); }

// unsupported is kept as received but shown as unknown by Chat::visible_archive_status.
enum class ArchiveStatus : std::uint8_t { active, archived, unknown, unsupported };
constexpr auto codec_schema(c::Type<ArchiveStatus>) {
  return c::strings<ArchiveStatus>({"active", "archived", "unknown", "unsupported"});
}

// Each field may be absent on its own, even when the record itself is present.
struct SubagentInfo {
  std::optional<std::string> parent_chat_id;
  std::optional<std::string> agent_path;
  std::optional<std::string> agent_nickname;
  friend bool operator==(const SubagentInfo&, const SubagentInfo&) = default;
};
constexpr auto codec_schema(c::Type<SubagentInfo>) {
  return c::record<SubagentInfo>("SubagentInfo", c::open,
                                 c::omitted_when_none("parent_chat_id", &SubagentInfo::parent_chat_id),
                                 c::omitted_when_none("agent_path", &SubagentInfo::agent_path),
                                 c::omitted_when_none("agent_nickname", &SubagentInfo::agent_nickname));
}

namespace project_data {
struct Github {
  std::string user;
  std::string repo;
  friend bool operator==(const Github&, const Github&) = default;
};
struct Remote {
  std::string host;
  std::string path;
  friend bool operator==(const Remote&, const Remote&) = default;
};
struct LocalPath {
  std::string path;
  friend bool operator==(const LocalPath&, const LocalPath&) = default;
};
struct None {
  friend bool operator==(const None&, const None&) = default;
};
// branch is optional, for a head on no branch; commit must be at least seven hex code points to
// pass is_valid.
struct Git {
  std::optional<std::string> branch;
  std::string commit;
  friend bool operator==(const Git&, const Git&) = default;
};
constexpr auto codec_schema(c::Type<Github>) {
  return c::record<Github>("Github", c::open, c::required("user", &Github::user), c::required("repo", &Github::repo));
}
constexpr auto codec_schema(c::Type<Remote>) {
  return c::record<Remote>("Remote", c::open, c::required("host", &Remote::host), c::required("path", &Remote::path));
}
constexpr auto codec_schema(c::Type<LocalPath>) {
  return c::record<LocalPath>("LocalPath", c::open, c::required("path", &LocalPath::path));
}
constexpr auto codec_schema(c::Type<None>) { return c::record<None>("None", c::open); }
constexpr auto codec_schema(c::Type<Git>) {
  return c::record<Git>("Git", c::open, c::omitted_when_none("branch", &Git::branch),
                        c::required("commit", &Git::commit));
}
}  // namespace project_data

// github, remote, local_repository, local_directory, standalone, unavailable.
struct ProjectInfo : std::variant<project_data::Github, project_data::Remote, project_data::LocalPath,
                                  project_data::LocalPath, project_data::None, project_data::None> {
  using variant::variant;
  // A default ProjectInfo is unavailable, not the first alternative.
  ProjectInfo() : variant(std::in_place_index<5>) {}
  // Kind lists the alternatives in variant order, so kind() is a plain cast of index(). Reordering
  // either one alone breaks the factories and accessors.
  enum class Kind : std::uint8_t { github, remote, local_repository, local_directory, standalone, unavailable };
  Kind kind() const { return static_cast<Kind>(index()); }

  // Each factory picks its alternative by index, since equal types cannot tell local_repository
  // from local_directory, or standalone from unavailable.
  static ProjectInfo github(std::string user, std::string repo);
  static ProjectInfo remote(std::string host, std::string path);
  static ProjectInfo local_repository(std::string path);
  static ProjectInfo local_directory(std::string path);
  static ProjectInfo standalone();
  static ProjectInfo unavailable();

  // A github project needs user and repo without '/', a remote needs a host without '/', and the
  // local kinds need an absolute path other than the root. Standalone and unavailable always pass.
  bool is_valid() const;
  // The service's project key: "github:octo/tool", "repository:/path/.git", "standalone".
  std::string id() const;
  // Gives "user/repo", "host/path", the last folder of a local path, or a fixed text for the two
  // kinds without data.
  std::string display_name() const;
  // Paths under `home` are written with "~".
  std::string detail_name(std::string_view home) const;
  std::string detail_name() const;  // with the user's home folder
  // Returns a system image name for standalone projects only.
  std::optional<std::string> context_system_image() const;
};
// The tag names run in the same order as the alternatives and Kind.
constexpr auto codec_schema(c::Type<ProjectInfo>) {
  return c::tagged<ProjectInfo>("ProjectInfo", "kind",
                                {"github", "remote", "local_repository", "local_directory", "standalone", "unavailable"});
}
std::optional<std::string_view> ui_check(const ProjectInfo& project);

// git (branch, commit) or unavailable.
struct RevisionInfo : std::variant<project_data::Git, project_data::None> {
  using variant::variant;
  // A default RevisionInfo is unavailable.
  RevisionInfo() : variant(std::in_place_index<1>) {}
  static RevisionInfo git(std::optional<std::string> branch, std::string commit);
  static RevisionInfo unavailable();

  bool is_valid() const;
  // The branch, or "Detached · " and the first 8 characters of the commit; none when unavailable.
  std::optional<std::string> context_name() const;
  // Returns the commit of a git revision, or none when the revision is unavailable.
  std::optional<std::string> commit_hash() const;
};
constexpr auto codec_schema(c::Type<RevisionInfo>) {
  return c::tagged<RevisionInfo>("RevisionInfo", "kind", {"git", "unavailable"});
}
std::optional<std::string_view> ui_check(const RevisionInfo& revision);

struct Chat {
  std::string id;
  std::string title;
  AgentSource source = AgentSource::codex;
  // Present only for sub-agent chats; is_subagent() tests this alone.
  std::optional<SubagentInfo> subagent;
  ProjectInfo project;
  RevisionInfo revision;
  std::optional<std::string> worktree_path;  // "project_path" on the line
  // local and uploaded feed storage_status(): whether the chat is on this computer, and whether it
  // was uploaded.
  bool local = false;
  bool uploaded = false;
  IndexStatus index_status = IndexStatus::pending;
  bool backup_current = false;
  // Only codex chats show this status.
  ArchiveStatus archive_status = ArchiveStatus::unknown;

  bool is_subagent() const { return subagent.has_value(); }
  std::optional<std::string> parent_chat_id() const;
  std::optional<std::string> agent_nickname() const;
  std::string visible_title() const;
  std::optional<std::string> relative_agent_path() const;
  // With false, only the local half of the text is returned.
  std::string storage_status(bool including_online_copy = true) const;
  std::optional<ArchiveStatus> visible_archive_status() const;
  std::optional<std::string> archive_status_label() const;
  // Returns a comma-joined text of the title and the row's details.
  std::string accessibility_summary(bool including_online_copy) const;

  friend bool operator==(const Chat&, const Chat&) = default;
};
constexpr auto codec_schema(c::Type<Chat>) {
  return c::record<Chat>(
      "Chat", c::open, c::required("id", &Chat::id), c::required("title", &Chat::title),
      c::required("source", &Chat::source), c::omitted_when_none("subagent", &Chat::subagent),
      c::required("project", &Chat::project), c::required("revision", &Chat::revision),
      c::omitted_when_none("project_path", &Chat::worktree_path), c::required("local", &Chat::local),
      c::required("uploaded", &Chat::uploaded), c::required("index_status", &Chat::index_status),
      c::required("backup_current", &Chat::backup_current), c::required("archive_status", &Chat::archive_status));
}

}  // namespace norvane::ui
