#include "desktop-common/chat_entry.h"

#include "common/json/read_error.h"
#include "common/json/writer.h"
#include "desktop-common/record_fields.h"
#include "desktop-common/record_writer.h"

namespace norvane::desktop {

namespace json = common::json;
using json::Value;
using record::Fields;
using record::ObjectWriter;
using common_api::ChatId;
using common_api::ChatRef;
using common_api::SourceKind;

namespace {

constexpr std::array<std::string_view, 12> kEntryFields{
    "id",       "source",       "title",          "subagent",       "project",      "revision",
    "local",    "uploaded",     "index_status",   "backup_current", "archive_status", "project_path"};
constexpr std::array<std::string_view, 3> kSubagentFields{"parent_chat_id", "agent_path", "agent_nickname"};
constexpr std::array<std::string_view, 3> kGithubKeys{"kind", "user", "repo"};
constexpr std::array<std::string_view, 3> kRemoteKeys{"kind", "host", "path"};
constexpr std::array<std::string_view, 2> kPathKeys{"kind", "path"};
constexpr std::array<std::string_view, 3> kGitKeys{"kind", "branch", "commit"};

constexpr std::string_view kInvalidUtf8 = "path contains invalid UTF-8 characters";

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates or values past U+10FFFF.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
      length = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
      length = 3;
      if (c == 0xe0) low = 0xa0;
      if (c == 0xed) high = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      length = 4;
      if (c == 0xf0) low = 0x90;
      if (c == 0xf4) high = 0x8f;
    } else {
      return false;
    }
    if (n - i < length) return false;
    auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if (next < 0x80 || next > 0xbf) return false;
    }
    i += length;
  }
  return true;
}

Status write_path(ObjectWriter& w, std::string_view key, std::string_view path) {
  if (!valid_utf8(path)) return fail(std::string(kInvalidUtf8));
  w.text(key, path);
  return {};
}

template <typename E, std::size_t N>
Result<E> read_member(const Value& value, const std::array<std::string_view, N>& names) {
  return static_cast<E>(NORVANE_TRY(record::read_enum(value, names)));
}

Result<bool> read_flag(const Fields& f, std::size_t i) { return json::read_bool(*NORVANE_TRY(f.required(i))); }

}  // namespace

AgentSource agent_source(SourceKind source) {
  return source == SourceKind::claude_code ? AgentSource::claude_code : AgentSource::codex;
}

std::string catalog_key(SourceKind source, std::string_view chat_id) {
  std::string key(to_string(source));
  key.push_back('/');
  key.append(chat_id);
  return key;
}

ChatRef default_chat_ref() { return ChatRef{SourceKind::codex, *ChatId::from_str("unavailable")}; }

ArchiveStatus archive_status(bool is_codex, std::string_view file_path, bool local) {
  if (!is_codex) return ArchiveStatus::unsupported;
  if (!local) return ArchiveStatus::unknown;
  bool sessions = false;
  std::size_t start = 0;
  while (start <= file_path.size()) {
    std::size_t end = file_path.find('/', start);
    if (end == std::string_view::npos) end = file_path.size();
    std::string_view component = file_path.substr(start, end - start);
    if (component == "archived_sessions") return ArchiveStatus::archived;
    if (component == "sessions") sessions = true;
    start = end + 1;
  }
  return sessions ? ArchiveStatus::active : ArchiveStatus::unknown;
}

std::string_view to_string(AgentSource value) { return kAgentSourceNames[static_cast<std::size_t>(value)]; }
std::string_view to_string(IndexStatus value) { return kIndexStatusNames[static_cast<std::size_t>(value)]; }
std::string_view to_string(ArchiveStatus value) { return kArchiveStatusNames[static_cast<std::size_t>(value)]; }

void append_json(std::string& out, const SubagentInfo& subagent) {
  ObjectWriter w(out);
  w.optional_text("parent_chat_id", subagent.parent_chat_id);
  w.optional_text("agent_path", subagent.agent_path);
  w.optional_text("agent_nickname", subagent.agent_nickname);
  w.end();
}

Status append_json(std::string& out, const ProjectInfo& project) {
  ObjectWriter w(out);
  w.text("kind", kProjectInfoKinds[project.index()]);
  if (const auto* github = std::get_if<GithubProject>(&project)) {
    w.text("user", github->user);
    w.text("repo", github->repo);
  } else if (const auto* remote = std::get_if<RemoteProject>(&project)) {
    w.text("host", remote->host);
    w.text("path", remote->path);
  } else if (const auto* repository = std::get_if<LocalRepositoryProject>(&project)) {
    NORVANE_CHECK(write_path(w, "path", repository->path));
  } else if (const auto* directory = std::get_if<LocalDirectoryProject>(&project)) {
    NORVANE_CHECK(write_path(w, "path", directory->path));
  }
  w.end();
  return {};
}

void append_json(std::string& out, const RevisionInfo& revision) {
  ObjectWriter w(out);
  w.text("kind", kRevisionInfoKinds[revision.index()]);
  if (const auto* git = std::get_if<GitRevision>(&revision)) {
    w.optional_text("branch", git->branch);
    w.text("commit", git->commit);
  }
  w.end();
}

Status append_json(std::string& out, const ChatEntry& entry) {
  ObjectWriter w(out);
  w.text("id", entry.id);
  w.text("source", to_string(entry.source));
  w.text("title", entry.title);
  if (entry.subagent) append_json(w.key("subagent"), *entry.subagent);
  NORVANE_CHECK(append_json(w.key("project"), entry.project));
  append_json(w.key("revision"), entry.revision);
  w.boolean("local", entry.local);
  w.boolean("uploaded", entry.uploaded);
  w.text("index_status", to_string(entry.index_status));
  w.boolean("backup_current", entry.backup_current);
  w.text("archive_status", to_string(entry.archive_status));
  if (entry.project_path) NORVANE_CHECK(write_path(w, "project_path", *entry.project_path));
  w.end();
  return {};
}

Result<SubagentInfo> read_subagent_info(const Value& value) {
  const json::Object* object = value.if_object();
  if (!object) return Unexpected(json::invalid_type(value, "struct SubagentInfo"));
  for (const json::Member& member : *object) {
    bool known = false;
    for (std::string_view name : kSubagentFields) known = known || member.key == name;
    if (!known) return Unexpected(json::unknown_field(member.key, kSubagentFields));
  }
  auto f = NORVANE_TRY(Fields::of(value, kSubagentFields, "struct SubagentInfo"));
  SubagentInfo out;
  out.parent_chat_id = NORVANE_TRY(record::read_optional_text(f.get(0)));
  out.agent_path = NORVANE_TRY(record::read_optional_text(f.get(1)));
  out.agent_nickname = NORVANE_TRY(record::read_optional_text(f.get(2)));
  return out;
}

Result<ProjectInfo> read_project_info(const Value& value) {
  std::size_t kind = NORVANE_TRY(record::read_tag(value, "kind", kProjectInfoKinds, "internally tagged enum ProjectInfo"));
  switch (kind) {
    case 0: {
      auto f = NORVANE_TRY(Fields::of(value, kGithubKeys, "struct ProjectInfo"));
      GithubProject out;
      out.user = NORVANE_TRY(record::read_text(*NORVANE_TRY(f.required(1))));
      out.repo = NORVANE_TRY(record::read_text(*NORVANE_TRY(f.required(2))));
      return ProjectInfo(std::move(out));
    }
    case 1: {
      auto f = NORVANE_TRY(Fields::of(value, kRemoteKeys, "struct ProjectInfo"));
      RemoteProject out;
      out.host = NORVANE_TRY(record::read_text(*NORVANE_TRY(f.required(1))));
      out.path = NORVANE_TRY(record::read_text(*NORVANE_TRY(f.required(2))));
      return ProjectInfo(std::move(out));
    }
    case 2:
    case 3: {
      auto f = NORVANE_TRY(Fields::of(value, kPathKeys, "struct ProjectInfo"));
      std::string path = NORVANE_TRY(record::read_text(*NORVANE_TRY(f.required(1))));
      if (kind == 2) return ProjectInfo(LocalRepositoryProject{std::move(path)});
      return ProjectInfo(LocalDirectoryProject{std::move(path)});
    }
    case 4: return ProjectInfo(StandaloneProject{});
    default: return ProjectInfo(UnavailableProject{});
  }
}

Result<RevisionInfo> read_revision_info(const Value& value) {
  std::size_t kind = NORVANE_TRY(record::read_tag(value, "kind", kRevisionInfoKinds, "internally tagged enum RevisionInfo"));
  if (kind == 1) return RevisionInfo(UnavailableRevision{});
  auto f = NORVANE_TRY(Fields::of(value, kGitKeys, "struct RevisionInfo"));
  GitRevision out;
  out.branch = NORVANE_TRY(record::read_optional_text(f.get(1)));
  out.commit = NORVANE_TRY(record::read_text(*NORVANE_TRY(f.required(2))));
  return RevisionInfo(std::move(out));
}

Result<ChatEntry> read_chat_entry(const Value& value) {
  auto f = NORVANE_TRY(Fields::of(value, kEntryFields, "struct ChatEntry"));
  ChatEntry out;
  out.id = NORVANE_TRY(record::read_text(*NORVANE_TRY(f.required(0))));
  out.source = NORVANE_TRY(read_member<AgentSource>(*NORVANE_TRY(f.required(1)), kAgentSourceNames));
  out.title = NORVANE_TRY(record::read_text(*NORVANE_TRY(f.required(2))));
  if (const Value* subagent = f.optional(3)) out.subagent = NORVANE_TRY(read_subagent_info(*subagent));
  out.project = NORVANE_TRY(read_project_info(*NORVANE_TRY(f.required(4))));
  out.revision = NORVANE_TRY(read_revision_info(*NORVANE_TRY(f.required(5))));
  out.local = NORVANE_TRY(read_flag(f, 6));
  out.uploaded = NORVANE_TRY(read_flag(f, 7));
  out.index_status = NORVANE_TRY(read_member<IndexStatus>(*NORVANE_TRY(f.required(8)), kIndexStatusNames));
  out.backup_current = NORVANE_TRY(read_flag(f, 9));
  out.archive_status = NORVANE_TRY(read_member<ArchiveStatus>(*NORVANE_TRY(f.required(10)), kArchiveStatusNames));
  out.project_path = NORVANE_TRY(record::read_optional_text(f.get(11)));
  out.chat_ref = default_chat_ref();
  return out;
}

}  // namespace norvane::desktop
