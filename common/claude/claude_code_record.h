#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>

#include "common/claude/user_record.h"
#include "common/codec/codec.h"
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

// One alternative per kind, in the order of kClaudeCodeRecordKinds; a kind that is not modelled
// yet holds its place as codec::Unmodelled and fails as an unknown variant. The large kinds are
// held by std::unique_ptr.
struct ClaudeCodeRecord : std::variant<std::unique_ptr<ClaudeCodeUserMessage>,  // user
                                       codec::Unmodelled<1>,    // assistant
                                       codec::Unmodelled<2>,    // queue-operation
                                       codec::Unmodelled<3>,    // attachment
                                       codec::Unmodelled<4>,    // ai-title
                                       codec::Unmodelled<5>,    // last-prompt
                                       codec::Unmodelled<6>,    // atis-latch
                                       codec::Unmodelled<7>,    // mode
                                       codec::Unmodelled<8>,    // agent-name
                                       codec::Unmodelled<9>,    // custom-title
                                       codec::Unmodelled<10>,   // fork-context-ref
                                       codec::Unmodelled<11>,   // started
                                       codec::Unmodelled<12>,   // permission-mode
                                       codec::Unmodelled<13>,   // system
                                       codec::Unmodelled<14>,   // result
                                       codec::Unmodelled<15>> {  // bridge-session
  using variant::variant;

  std::string_view kind() const { return kClaudeCodeRecordKinds[index()]; }
};

constexpr auto codec_schema(codec::Type<ClaudeCodeRecord>) {
  return codec::tagged<ClaudeCodeRecord>("ClaudeCodeRecord", "type", kClaudeCodeRecordKinds).string_tags_only();
}

// Reads one non-empty line (without its line ending) into a record that writes back to exactly
// the line's JSON value; `line` is the 1-based line number, used only in errors.
Result<ClaudeCodeRecord, ParseError> parse_record(std::uint64_t line, std::string_view text);

}  // namespace norvane::common::claude
