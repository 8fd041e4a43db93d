#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common-api/online_records.h"
#include "common-api/source_kind.h"
#include "common/codec/codec.h"
#include "common/json/value.h"
#include "common/result.h"
#include "desktop-common/model/file_observation.h"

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

// Whether the agent archived the chat, from where its file lies: only Codex keeps archived
// chats apart, under "archived_sessions".
ArchiveStatus archive_status(bool is_codex, std::string_view file_path, bool local);

namespace codec = common::codec;

// A path as the interface records write it: refused unless it is valid UTF-8.
struct PathCodec : codec::Codec<std::string> {
  static Status check(const std::string& path);
  static void append_text(const std::string& path, std::string& out);
};

constexpr auto codec_schema(codec::Type<AgentSource>) { return codec::strings<AgentSource>(kAgentSourceNames); }
constexpr auto codec_schema(codec::Type<IndexStatus>) { return codec::strings<IndexStatus>(kIndexStatusNames); }
constexpr auto codec_schema(codec::Type<ArchiveStatus>) { return codec::strings<ArchiveStatus>(kArchiveStatusNames); }

constexpr auto codec_schema(codec::Type<SubagentInfo>) {
  using S = SubagentInfo;
  return codec::record<S>("struct SubagentInfo", codec::closed, codec::null_when_none("parent_chat_id", &S::parent_chat_id),
                          codec::null_when_none("agent_path", &S::agent_path),
                          codec::null_when_none("agent_nickname", &S::agent_nickname))
      .objects_only();
}
constexpr auto codec_schema(codec::Type<GithubProject>) {
  return codec::record<GithubProject>("struct ProjectInfo", codec::open, codec::required("user", &GithubProject::user),
                                      codec::required("repo", &GithubProject::repo));
}
constexpr auto codec_schema(codec::Type<RemoteProject>) {
  return codec::record<RemoteProject>("struct ProjectInfo", codec::open, codec::required("host", &RemoteProject::host),
                                      codec::required("path", &RemoteProject::path));
}
constexpr auto codec_schema(codec::Type<LocalRepositoryProject>) {
  return codec::record<LocalRepositoryProject>("struct ProjectInfo", codec::open,
                                               codec::required<PathCodec>("path", &LocalRepositoryProject::path));
}
constexpr auto codec_schema(codec::Type<LocalDirectoryProject>) {
  return codec::record<LocalDirectoryProject>("struct ProjectInfo", codec::open,
                                              codec::required<PathCodec>("path", &LocalDirectoryProject::path));
}
constexpr auto codec_schema(codec::Type<StandaloneProject>) {
  return codec::record<StandaloneProject>("struct ProjectInfo", codec::open);
}
constexpr auto codec_schema(codec::Type<UnavailableProject>) {
  return codec::record<UnavailableProject>("struct ProjectInfo", codec::open);
}
constexpr auto codec_schema(codec::Type<ProjectInfo>) {
  return codec::tagged<ProjectInfo>("ProjectInfo", "kind", {"github", "remote", "local_repository", "local_directory",
                                                            "standalone", "unavailable"})
      .string_tags_only()
      .objects_only();
}
constexpr auto codec_schema(codec::Type<GitRevision>) {
  return codec::record<GitRevision>("struct RevisionInfo", codec::open,
                                    codec::null_when_none("branch", &GitRevision::branch),
                                    codec::required("commit", &GitRevision::commit));
}
constexpr auto codec_schema(codec::Type<UnavailableRevision>) {
  return codec::record<UnavailableRevision>("struct RevisionInfo", codec::open);
}
constexpr auto codec_schema(codec::Type<RevisionInfo>) {
  return codec::tagged<RevisionInfo>("RevisionInfo", "kind", {"git", "unavailable"}).string_tags_only().objects_only();
}

// The twelve keys that travel; the fields that live only in memory get fixed values when read.
constexpr auto codec_schema(codec::Type<ChatEntry>) {
  using E = ChatEntry;
  return codec::record<E>("struct ChatEntry", codec::open, codec::required("id", &E::id),
                          codec::required("source", &E::source), codec::required("title", &E::title),
                          codec::omitted_when_none("subagent", &E::subagent), codec::required("project", &E::project),
                          codec::required("revision", &E::revision), codec::required("local", &E::local),
                          codec::required("uploaded", &E::uploaded), codec::required("index_status", &E::index_status),
                          codec::required("backup_current", &E::backup_current),
                          codec::required("archive_status", &E::archive_status),
                          codec::omitted_when_none<PathCodec>("project_path", &E::project_path))
      .objects_only();
}

// The chat reference a row read from JSON receives: codex, "unavailable".
common_api::ChatRef default_chat_ref();

}  // namespace norvane::desktop

// A row read from JSON, wherever it stands, gets the fixed chat reference.
template <>
struct norvane::common::codec::Codec<norvane::desktop::ChatEntry>
    : RecordCodec<norvane::desktop::ChatEntry, SchemaOfType<norvane::desktop::ChatEntry>> {
  static Status read(const Value& v, norvane::desktop::ChatEntry& out, Context cx) {
    NORVANE_CHECK(RecordCodec::read(v, out, cx));
    out.chat_ref = norvane::desktop::default_chat_ref();
    return {};
  }
};

namespace norvane::desktop {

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
