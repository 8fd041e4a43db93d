/*
 * Helpers behind the chat row model. They map a SourceKind to an AgentSource, build catalog keys,
 * infer a chat's archive status from its file path, and name enum values through the header's name
 * tables. JSON writing and reading are forwarded to the codec schemas declared in the header. A
 * ChatEntry read through read_chat_entry goes through the specialised codec, which sets the fixed
 * default chat reference.
 */
#include "desktop-common/model/chat_entry.h"

#include "common/codec/text.h"
#include "common/json/writer.h"
#include "common/unicode.h"

namespace norvane::desktop {

using common_api::ChatId;
using common_api::ChatRef;
using common_api::SourceKind;

Status PathCodec::check(const std::string& path) {
  // Backs every PathCodec field, such as local project paths and project_path, so writing or
  // reading one fails on invalid UTF-8.
  if (!common::is_valid_utf8(path)) return fail("path contains invalid UTF-8 characters");
  return {};
}

void PathCodec::append_text(const std::string& path, std::string& out) { common::json::append_string(out, path); }

AgentSource agent_source(SourceKind source) {
  // Any source other than claude_code maps to codex.
  return source == SourceKind::claude_code ? AgentSource::claude_code : AgentSource::codex;
}

// The chat id is appended unescaped, so an id containing "/" produces a key with more than one
// slash.
std::string catalog_key(SourceKind source, std::string_view chat_id) {
  std::string key(to_string(source));
  key.push_back('/');
  key.append(chat_id);
  return key;
}

ChatRef default_chat_ref() { return ChatRef{SourceKind::codex, *ChatId::from_str("unavailable")}; }

// Only Codex chats can be archived, and a chat that is not local has no file to judge by.
ArchiveStatus archive_status(bool is_codex, std::string_view file_path, bool local) {
  if (!is_codex) return ArchiveStatus::unsupported;
  if (!local) return ArchiveStatus::unknown;
  bool sessions = false;
  std::size_t start = 0;
  // The loop uses <= so the component after the last "/" is checked too. An empty path yields one
  // empty component and therefore unknown.
  while (start <= file_path.size()) {
    std::size_t end = file_path.find('/', start);
    if (end == std::string_view::npos) end = file_path.size();
    std::string_view component = file_path.substr(start, end - start);
    // An "archived_sessions" component anywhere wins at once. Otherwise a "sessions" component
    // anywhere gives active; for example, "/h/.codex/sessions/a/x.jsonl" is active.
    if (component == "archived_sessions") return ArchiveStatus::archived;
    if (component == "sessions") sessions = true;
    start = end + 1;
  }
  return sessions ? ArchiveStatus::active : ArchiveStatus::unknown;
}

// Each enum value indexes its name table, so the enumerators must stay in the same order as the
// names.
std::string_view to_string(AgentSource value) { return kAgentSourceNames[static_cast<std::size_t>(value)]; }
std::string_view to_string(IndexStatus value) { return kIndexStatusNames[static_cast<std::size_t>(value)]; }
std::string_view to_string(ArchiveStatus value) { return kArchiveStatusNames[static_cast<std::size_t>(value)]; }

void append_json(std::string& out, const SubagentInfo& subagent) { codec::append_text(subagent, out); }
// ProjectInfo and ChatEntry return a Status because they may contain PathCodec fields, whose check
// can fail; the other two types cannot fail to write.
Status append_json(std::string& out, const ProjectInfo& project) { return codec::try_append_text(project, out); }
void append_json(std::string& out, const RevisionInfo& revision) { codec::append_text(revision, out); }
Status append_json(std::string& out, const ChatEntry& entry) { return codec::try_append_text(entry, out); }

Result<SubagentInfo> read_subagent_info(const common::json::Value& value) { return codec::read<SubagentInfo>(value); }
Result<ProjectInfo> read_project_info(const common::json::Value& value) { return codec::read<ProjectInfo>(value); }
Result<RevisionInfo> read_revision_info(const common::json::Value& value) { return codec::read<RevisionInfo>(value); }

Result<ChatEntry> read_chat_entry(const common::json::Value& value) { return codec::read<ChatEntry>(value); }

}  // namespace norvane::desktop
