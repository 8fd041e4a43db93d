#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>

#include "common/claude/assistant_record.h"
#include "common/claude/attachment_record.h"
#include "common/claude/bookkeeping_records.h"
#include "common/claude/system_record.h"
#include "common/claude/user_record.h"
#include "common/codec/enums.h"
#include "common/codec/separate_codec.h"
#include "common/parse_error.h"
#include "common/result.h"

// One line of a Claude Code chat file: one of sixteen record kinds told apart by "type", the
// kind's own keys beside it in the same object.
namespace norvane::common::claude {

// The kinds, in declaration order (also the order of the "unknown variant" list).
inline constexpr std::string_view kClaudeCodeRecordKinds[] = {
    "user",         "assistant",        "queue-operation", "attachment", "ai-title",        "last-prompt",
    "atis-latch",   "mode",             "agent-name",      "custom-title", "fork-context-ref", "started",
    "permission-mode", "system",        "result",          "bridge-session",
};

// One alternative per kind, in the order of kClaudeCodeRecordKinds. The large kinds are held by
// std::unique_ptr; the small ones are named as members (ClaudeCodeRecord::AiTitle).
struct ClaudeCodeRecord : ClaudeCodeBookkeepingRecords,
                          std::variant<std::unique_ptr<ClaudeCodeUserMessage>,              // user
                                       std::unique_ptr<ClaudeCodeAssistantMessage>,         // assistant
                                       ClaudeCodeQueueOperation,                            // queue-operation
                                       std::unique_ptr<ClaudeCodeAttachmentRecord>,         // attachment
                                       ClaudeCodeBookkeepingRecords::AiTitle,               // ai-title
                                       ClaudeCodeBookkeepingRecords::LastPrompt,            // last-prompt
                                       ClaudeCodeBookkeepingRecords::AtisLatch,             // atis-latch
                                       ClaudeCodeBookkeepingRecords::Mode,                  // mode
                                       ClaudeCodeBookkeepingRecords::AgentName,             // agent-name
                                       ClaudeCodeBookkeepingRecords::CustomTitle,           // custom-title
                                       ClaudeCodeBookkeepingRecords::ForkContextRef,        // fork-context-ref
                                       ClaudeCodeBookkeepingRecords::Started,               // started
                                       ClaudeCodeBookkeepingRecords::PermissionMode,        // permission-mode
                                       std::unique_ptr<ClaudeCodeSystemRecord>,             // system
                                       ClaudeCodeBookkeepingRecords::Result,                // result
                                       ClaudeCodeBookkeepingRecords::BridgeSession> {       // bridge-session
  using variant::variant;

  std::string_view kind() const { return kClaudeCodeRecordKinds[index()]; }
};

// Reads one non-empty line (without its line ending) into a record that writes back to exactly
// the line's JSON value; `line` is the 1-based line number, used only in errors.
Result<ClaudeCodeRecord, ParseError> parse_record(std::uint64_t line, std::string_view text);

}  // namespace norvane::common::claude

namespace norvane::common::codec {
// The table lives in claude_code_record.cc.
template <>
struct Codec<claude::ClaudeCodeRecord> : SeparateCodec<claude::ClaudeCodeRecord> {};
extern template struct SeparateCodec<claude::ClaudeCodeRecord>;
}  // namespace norvane::common::codec
