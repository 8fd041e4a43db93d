#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common-api/online_records.h"
#include "common-api/source_kind.h"
#include "common/json/value.h"
#include "common/result.h"
#include "desktop-common/file_observation.h"

namespace norvane::desktop {

enum class AgentSource : std::uint8_t { claude_code, codex };
inline constexpr std::array<std::string_view, 2> kAgentSourceNames{"claude-code", "codex"};

enum class IndexStatus : std::uint8_t { pending, indexed, failed };
inline constexpr std::array<std::string_view, 3> kIndexStatusNames{"pending", "indexed", "failed"};

enum class ArchiveStatus : std::uint8_t { active, archived, unknown, unsupported };
inline constexpr std::array<std::string_view, 4> kArchiveStatusNames{"active", "archived", "unknown", "unsupported"};

AgentSource agent_source(common_api::SourceKind source);

// The catalog key of a chat: its source text, "/", and its chat id.
std::string catalog_key(common_api::SourceKind source, std::string_view chat_id);

// Lineage of a chat started by another chat. `parent_chat_id` is the parent's catalog key.
struct SubagentInfo {
  std::optional<std::string> parent_chat_id;
  std::optional<std::string> agent_path;
  std::optional<std::string> agent_nickname;
  friend bool operator==(const SubagentInfo&, const SubagentInfo&) = default;
};

// Where a chat's work lives.
struct GithubProject {
  std::string user;
  std::string repo;
  friend bool operator==(const GithubProject&, const GithubProject&) = default;
};
// Another Git remote; `host` keeps ":" and the port when the remote names one.
struct RemoteProject {
  std::string host;
  std::string path;
  friend bool operator==(const RemoteProject&, const RemoteProject&) = default;
};
// A repository without a remote, named by its common Git directory.
struct LocalRepositoryProject {
  std::string path;
  friend bool operator==(const LocalRepositoryProject&, const LocalRepositoryProject&) = default;
};
struct LocalDirectoryProject {
  std::string path;
  friend bool operator==(const LocalDirectoryProject&, const LocalDirectoryProject&) = default;
};
// A Codex conversation that belongs to no project.
struct StandaloneProject {
  friend bool operator==(const StandaloneProject&, const StandaloneProject&) = default;
};
struct UnavailableProject {
  friend bool operator==(const UnavailableProject&, const UnavailableProject&) = default;
};
using ProjectInfo = std::variant<GithubProject, RemoteProject, LocalRepositoryProject, LocalDirectoryProject,
                                 StandaloneProject, UnavailableProject>;
inline constexpr std::array<std::string_view, 6> kProjectInfoKinds{
    "github", "remote", "local_repository", "local_directory", "standalone", "unavailable"};

struct GitRevision {
  std::optional<std::string> branch;  // absent on a detached checkout
  std::string commit;
  friend bool operator==(const GitRevision&, const GitRevision&) = default;
};
struct UnavailableRevision {
  friend bool operator==(const UnavailableRevision&, const UnavailableRevision&) = default;
};
using RevisionInfo = std::variant<GitRevision, UnavailableRevision>;
inline constexpr std::array<std::string_view, 2> kRevisionInfoKinds{"git", "unavailable"};

// A modification time: seconds since 1970 and nanoseconds below one second.
struct ModifiedAt {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;
  friend bool operator==(const ModifiedAt&, const ModifiedAt&) = default;
  friend auto operator<=>(const ModifiedAt&, const ModifiedAt&) = default;
};

// The row that stands for one chat everywhere. The first twelve fields travel in JSON; the last
// five live only in memory (a row read from JSON gets fixed values for them), and equality
// compares all seventeen.
struct ChatEntry {
  std::string id;  // the catalog key
  AgentSource source = AgentSource::codex;
  std::string title;
  std::optional<SubagentInfo> subagent;
  ProjectInfo project = UnavailableProject{};
  RevisionInfo revision = UnavailableRevision{};
  bool local = false;
  bool uploaded = false;
  IndexStatus index_status = IndexStatus::pending;
  bool backup_current = false;
  ArchiveStatus archive_status = ArchiveStatus::unknown;
  std::optional<std::string> project_path;

  std::optional<FileObservation> observation;
  common_api::ChatRef chat_ref{common_api::SourceKind::codex, {}};
  std::string file_path;  // empty when no file stands behind the entry
  std::optional<std::string> project_id;
  std::optional<ModifiedAt> modified_at;

  friend bool operator==(const ChatEntry&, const ChatEntry&) = default;
};

// The chat reference a row read from JSON receives: codex, "unavailable".
common_api::ChatRef default_chat_ref();

// Whether the agent archived the chat, from where its file lies: only Codex keeps archived
// chats apart, under "archived_sessions".
ArchiveStatus archive_status(bool is_codex, std::string_view file_path, bool local);

std::string_view to_string(AgentSource value);
std::string_view to_string(IndexStatus value);
std::string_view to_string(ArchiveStatus value);

// Fails only on a path that is not valid UTF-8.
Status append_json(std::string& out, const ChatEntry& entry);
Status append_json(std::string& out, const ProjectInfo& project);
void append_json(std::string& out, const RevisionInfo& revision);
void append_json(std::string& out, const SubagentInfo& subagent);

Result<ChatEntry> read_chat_entry(const common::json::Value& value);
Result<ProjectInfo> read_project_info(const common::json::Value& value);
Result<RevisionInfo> read_revision_info(const common::json::Value& value);
Result<SubagentInfo> read_subagent_info(const common::json::Value& value);

}  // namespace norvane::desktop
