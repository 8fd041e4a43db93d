#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/codec/separate_codec.h"
#include "common/codex/context_window.h"
#include "common/codex/dynamic_tool.h"
#include "common/codex/session_source.h"
#include "common/timestamp.h"

// The payload of a "session_meta" line: a session's identifiers, working directory, origin, Git
// information and lineage. Every record here is closed.
namespace norvane::common::codex {

struct GitInfo {
  std::optional<std::string> commit_hash;
  std::optional<std::string> repository_url;
  std::optional<std::string> branch;

  friend bool operator==(const GitInfo&, const GitInfo&) = default;
};

// Where base instructions came from; "type" is ordinary text, not a tag.
struct InstructionProvenance {
  std::string type;
  std::optional<std::string> model;

  friend bool operator==(const InstructionProvenance&, const InstructionProvenance&) = default;
};

struct BaseInstructions {
  std::string text;
  std::optional<InstructionProvenance> provenance;

  friend bool operator==(const BaseInstructions&, const BaseInstructions&) = default;
};

// The history a session continues.
struct HistoryBase {
  std::string thread_id;
  std::uint64_t end_ordinal_exclusive = 0;
  std::uint64_t end_byte_offset = 0;

  friend bool operator==(const HistoryBase&, const HistoryBase&) = default;
};

struct SessionMeta {
  std::string id;
  std::string session_id;
  Timestamp timestamp;
  std::string cwd;
  std::string originator;
  std::string cli_version;
  SessionSource source;
  std::optional<std::string> thread_source;
  std::string model_provider;
  std::optional<BaseInstructions> base_instructions;  // written as null when none
  std::optional<std::vector<DynamicToolGroup>> dynamic_tools;
  std::optional<GitInfo> git;
  std::optional<std::string> memory_mode;
  std::string history_mode;
  std::optional<ContextWindow> context_window;
  std::optional<std::string> forked_from_id;
  std::optional<std::uint64_t> forked_from_ordinal_exclusive;
  // Lineage: these top-level keys, not those inside "source".
  std::optional<std::string> parent_thread_id;
  std::optional<std::string> agent_nickname;
  std::optional<std::string> agent_path;
  std::optional<std::string> agent_role;
  std::optional<std::uint64_t> subagent_history_start_ordinal;
  std::optional<std::string> multi_agent_version;
  std::optional<HistoryBase> history_base;

  friend bool operator==(const SessionMeta&, const SessionMeta&) = default;
};

}  // namespace norvane::common::codex

namespace norvane::common::codec {

template <>
struct Codec<codex::SessionMeta> : SeparateCodec<codex::SessionMeta> {};
extern template struct SeparateCodec<codex::SessionMeta>;

}  // namespace norvane::common::codec
