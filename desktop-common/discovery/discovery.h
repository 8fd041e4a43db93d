#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common-api/identifiers.h"
#include "common-api/source_kind.h"
#include "common/parser/agent_chat.h"
#include "common/result.h"
#include "desktop-common/desktop_error.h"
#include "desktop-common/discovery/chat_title.h"
#include "desktop-common/model/local_trace.h"

// Finding the agents' chat files under a home directory: ".claude/projects" (Claude Code),
// ".codex/sessions" and ".codex/archived_sessions" (Codex), with Codex's thread names from
// ".codex/session_index.jsonl". Discovery only reads.
namespace norvane::desktop {

// A chat file, or a folder that could not be read, that discovery passed over because of a fault
// of its own; every other chat goes on.
struct SkippedTrace {
  common_api::SourceKind source = common_api::SourceKind::codex;
  std::optional<common_api::ChatId> chat_id;  // absent when the file name is no safe chat id
  std::string path;
  DesktopError error;
};

struct Discovery {
  std::vector<LocalTrace> traces;  // newest first; equal times in the order found
  std::vector<SkippedTrace> skipped;
};

// Codex thread id → thread name.
using SessionIndex = std::unordered_map<std::string, std::string>;

// Only whole lines within this many bytes from a file's start are searched for its metadata.
inline constexpr std::uint64_t kHeadScanBytes = 262'144;

// What inspecting a file learned from its bytes, kept per file between discoveries while the
// file's device, inode, size, modification and change times stay the same, so an unchanged chat
// is not read again. Safe to share between threads. Thread names and project identities are
// applied afresh on every run, so results are the same with or without the cache.
class InspectCache {
 public:
  InspectCache();
  ~InspectCache();
  InspectCache(const InspectCache&) = delete;
  InspectCache& operator=(const InspectCache&) = delete;

  struct Entry;
  std::size_t size() const;

 private:
  friend struct InspectCacheAccess;
  struct State;
  std::unique_ptr<State> state_;
};

// The process's cache, shared by every discovery that names none.
InspectCache& shared_inspect_cache();

// Every chat under `home`, through the process's cache.
Result<Discovery, DesktopError> discover_traces_in(const std::filesystem::path& home);
// The same through `cache`, or reading every file when it is null. Once `stop` is requested the
// walk ends before the next file, and the chats found so far come back unsorted and without
// project identities: a caller that can be stopped checks `stop` before using them.
Result<Discovery, DesktopError> discover_traces_in(const std::filesystem::path& home, InspectCache* cache,
                                                   std::stop_token stop = {});

// The thread names of ".codex/session_index.jsonl"; empty when the file is missing.
Result<SessionIndex, DesktopError> read_session_index(const std::filesystem::path& home);

// Walks one directory tree in listing order, appending the chats it finds and the files and
// folders it skips (a folder that cannot be listed is skipped with its error, and the rest of the
// tree is walked). Symbolic links are never followed; only regular files named "*.jsonl" are
// inspected.
// A requested `stop` ends the walk before the next file.
Result<void, DesktopError> collect(const std::filesystem::path& dir, common_api::SourceKind source,
                                   const SessionIndex& index, Discovery& out, InspectCache* cache = nullptr,
                                   std::stop_token stop = {});

// The chat of one file, or nothing when the file is not a chat (a Claude Code file without a
// conversation record), or the file's fault.
Result<std::optional<LocalTrace>, DesktopError> inspect(const std::filesystem::path& path,
                                                        common_api::SourceKind source, const SessionIndex& index,
                                                        InspectCache* cache = nullptr);

// The chat reader of a file, reading through an 8 KiB buffer.
Result<common::parser::ChatReader, DesktopError> chat_reader(const std::filesystem::path& path,
                                                             common_api::SourceKind source);

}  // namespace norvane::desktop
