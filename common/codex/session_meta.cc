/*
 * Gives the JSON schemas for a session_meta payload and the types it nests: Git information, base
 * instructions, dynamic tools, the history base and the session source. All records are closed
 * except the one-key wrappers of the untagged source enumerations. In those wrappers, the single
 * object key names the alternative. Most optional fields drop their key when none, but
 * base_instructions and the spawn's agent_path and agent_role write null instead. Only the
 * SessionMeta codec is instantiated here.
 */
#include "common/codex/session_meta.h"

#include "common/codec/separate_codec_definition.h"

namespace norvane::common::codex {

// The full spawn record is closed, while the wrapper below that holds it under "thread_spawn" is
// open. Its depth and nickname are required.
constexpr auto codec_schema(codec::Type<ThreadSpawn>) {
  using R = ThreadSpawn;
  return codec::record<R>("struct ThreadSpawn", codec::closed,
                          codec::required("parent_thread_id", &R::parent_thread_id),
                          codec::required("depth", &R::depth),
                          codec::null_when_none("agent_path", &R::agent_path),
                          codec::required("agent_nickname", &R::agent_nickname),
                          codec::null_when_none("agent_role", &R::agent_role));
}

// The one-key objects of the untagged alternatives skip other keys, which then fail the round
// trip; they are never read from arrays.
namespace subagent_source {
// Example: {"thread_spawn": {"parent_thread_id": "a", "depth": 1, "agent_path": null,
// "agent_nickname": "n", "agent_role": null}} reads as this wrapper around the closed record
// above.
constexpr auto codec_schema(codec::Type<ThreadSpawn>) {
  return codec::record<ThreadSpawn>("struct ThreadSpawn", codec::open,
                                    codec::required("thread_spawn", &ThreadSpawn::thread_spawn))
      .objects_only();
}
constexpr auto codec_schema(codec::Type<Other>) {
  return codec::record<Other>("struct Other", codec::open, codec::required("other", &Other::other)).objects_only();
}
}  // namespace subagent_source

// An object keyed "thread_spawn" reads as a spawn, and one keyed "other" reads as Other.
constexpr auto codec_schema(codec::Type<SubagentSource>) { return codec::untagged<SubagentSource>("SubagentSource"); }

namespace session_source {
constexpr auto codec_schema(codec::Type<Subagent>) {
  return codec::record<Subagent>("struct Subagent", codec::open, codec::required("subagent", &Subagent::subagent))
      .objects_only();
}
}  // namespace session_source

// A JSON string becomes the named source unchanged, and an object with "subagent" becomes the
// sub-agent case. Example: {"subagent": {"other": "x"}} gives Subagent holding Other "x", and
// subagent()->other() then points at "x".
constexpr auto codec_schema(codec::Type<SessionSource>) { return codec::untagged<SessionSource>("SessionSource"); }

// The keys "inputSchema" and "deferLoading" are camelCase, while the struct uses snake_case.
constexpr auto codec_schema(codec::Type<DynamicTool>) {
  using R = DynamicTool;
  return codec::record<R>("struct DynamicTool", codec::closed,
                          codec::required("type", &R::type),
                          codec::required("name", &R::name),
                          codec::required("description", &R::description),
                          codec::required("inputSchema", &R::input_schema),
                          codec::omitted_when_none("deferLoading", &R::defer_loading));
}

// Shares "type", "name" and "description" with DynamicTool, but takes "tools" where DynamicTool
// takes "inputSchema".
constexpr auto codec_schema(codec::Type<DynamicToolCollection>) {
  using R = DynamicToolCollection;
  return codec::record<R>("struct DynamicToolCollection", codec::closed,
                          codec::required("type", &R::type),
                          codec::required("name", &R::name),
                          codec::required("description", &R::description),
                          codec::required("tools", &R::tools));
}

constexpr auto codec_schema(codec::Type<DynamicToolGroup>) {
  return codec::untagged<DynamicToolGroup>("DynamicToolGroup");
}

// Every field may be absent, so {} reads as a GitInfo with all three fields none.
constexpr auto codec_schema(codec::Type<GitInfo>) {
  using R = GitInfo;
  return codec::record<R>("struct GitInfo", codec::closed,
                          codec::omitted_when_none("commit_hash", &R::commit_hash),
                          codec::omitted_when_none("repository_url", &R::repository_url),
                          codec::omitted_when_none("branch", &R::branch));
}

// Only "type" is required. Because the record is closed, any key besides "type" and "model" fails
// the read.
constexpr auto codec_schema(codec::Type<InstructionProvenance>) {
  using R = InstructionProvenance;
  return codec::record<R>("struct InstructionProvenance", codec::closed,
                          codec::required("type", &R::type),
                          codec::omitted_when_none("model", &R::model));
}

constexpr auto codec_schema(codec::Type<BaseInstructions>) {
  using R = BaseInstructions;
  return codec::record<R>("struct BaseInstructions", codec::closed,
                          codec::required("text", &R::text),
                          codec::omitted_when_none("provenance", &R::provenance));
}

constexpr auto codec_schema(codec::Type<HistoryBase>) {
  using R = HistoryBase;
  return codec::record<R>("struct HistoryBase", codec::closed,
                          codec::required("thread_id", &R::thread_id),
                          codec::required("end_ordinal_exclusive", &R::end_ordinal_exclusive),
                          codec::required("end_byte_offset", &R::end_byte_offset));
}

// base_instructions is the one field here written as null when none; the other optionals drop
// their key. The keys follow the struct's field order.
constexpr auto codec_schema(codec::Type<SessionMeta>) {
  using R = SessionMeta;
  return codec::record<R>(
      "struct SessionMeta", codec::closed,
      codec::required("id", &R::id),
      codec::required("session_id", &R::session_id),
      codec::required("timestamp", &R::timestamp),
      codec::required("cwd", &R::cwd),
      codec::required("originator", &R::originator),
      codec::required("cli_version", &R::cli_version),
      codec::required("source", &R::source),
      codec::omitted_when_none("thread_source", &R::thread_source),
      codec::required("model_provider", &R::model_provider),
      codec::null_when_none("base_instructions", &R::base_instructions),
      codec::omitted_when_none("dynamic_tools", &R::dynamic_tools),
      codec::omitted_when_none("git", &R::git),
      codec::omitted_when_none("memory_mode", &R::memory_mode),
      codec::required("history_mode", &R::history_mode),
      codec::omitted_when_none("context_window", &R::context_window),
      codec::omitted_when_none("forked_from_id", &R::forked_from_id),
      codec::omitted_when_none("forked_from_ordinal_exclusive", &R::forked_from_ordinal_exclusive),
      codec::omitted_when_none("parent_thread_id", &R::parent_thread_id),
      codec::omitted_when_none("agent_nickname", &R::agent_nickname),
      codec::omitted_when_none("agent_path", &R::agent_path),
      codec::omitted_when_none("agent_role", &R::agent_role),
      codec::omitted_when_none("subagent_history_start_ordinal", &R::subagent_history_start_ordinal),
      codec::omitted_when_none("multi_agent_version", &R::multi_agent_version),
      codec::omitted_when_none("history_base", &R::history_base));
}

}  // namespace norvane::common::codex

// The schemas above are visible only in this file, so the codec the header declares extern is
// built here.
template struct norvane::common::codec::SeparateCodec<norvane::common::codex::SessionMeta>;
