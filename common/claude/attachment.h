#pragma once

#include <string_view>
#include <variant>

#include "common/claude/file_attachments.h"
#include "common/claude/hook_attachments.h"
#include "common/claude/plan_mode_attachments.h"
#include "common/claude/reminder_attachments.h"
#include "common/claude/tool_attachments.h"
#include "common/codec/separate_codec.h"

// The attachment an "attachment" line carries: one of 27 kinds told apart by its own "type".
namespace norvane::common::claude {

// The tags, in declaration order. An integer tag selects the kind at its position here, and the
// "unknown variant" error lists them in this order, so the order is part of the format.
inline constexpr std::string_view kClaudeCodeAttachmentKinds[] = {
    "deferred_tools_delta",   "mcp_instructions_delta", "skill_listing",           "auto_mode",
    "total_tokens_reminder",  "structured_output",      "agent_listing_delta",     "budget_usd",
    "read_truncation_notice", "task_reminder",          "hook_blocking_error",     "date_change",
    "nested_memory",          "command_permissions",    "hook_non_blocking_error", "max_turns_reached",
    "queued_command",         "edited_text_file",       "file",                    "plan_mode_reentry",
    "plan_mode",              "context_tip",            "goal_status",             "compact_file_reference",
    "hook_additional_context", "invoked_skills",        "plan_mode_exit",
};

// One alternative per kind, in the order of kClaudeCodeAttachmentKinds; the kinds are named as
// members (ClaudeCodeAttachment::PlanMode).
struct ClaudeCodeAttachment : ClaudeCodeToolAttachments,
                              ClaudeCodeFileAttachments,
                              ClaudeCodeHookAttachments,
                              ClaudeCodePlanModeAttachments,
                              ClaudeCodeReminderAttachments,
                              std::variant<ClaudeCodeToolAttachments::DeferredToolsDelta,           // 0
                                           ClaudeCodeToolAttachments::McpInstructionsDelta,         // 1
                                           ClaudeCodeToolAttachments::SkillListing,                 // 2
                                           ClaudeCodeToolAttachments::AutoMode,                     // 3
                                           ClaudeCodeReminderAttachments::TotalTokensReminder,      // 4
                                           ClaudeCodeToolAttachments::StructuredOutput,             // 5
                                           ClaudeCodeToolAttachments::AgentListingDelta,            // 6
                                           ClaudeCodeReminderAttachments::BudgetUsd,                // 7
                                           ClaudeCodeFileAttachments::ReadTruncationNotice,         // 8
                                           ClaudeCodeReminderAttachments::TaskReminder,             // 9
                                           ClaudeCodeHookAttachments::HookBlockingError,            // 10
                                           ClaudeCodeReminderAttachments::DateChange,               // 11
                                           ClaudeCodeFileAttachments::NestedMemory,                 // 12
                                           ClaudeCodeToolAttachments::CommandPermissions,           // 13
                                           ClaudeCodeHookAttachments::HookNonBlockingError,         // 14
                                           ClaudeCodeReminderAttachments::MaxTurnsReached,          // 15
                                           ClaudeCodeFileAttachments::QueuedCommand,                // 16
                                           ClaudeCodeFileAttachments::EditedTextFile,               // 17
                                           ClaudeCodeFileAttachments::File,                         // 18
                                           ClaudeCodePlanModeAttachments::PlanModeReentry,          // 19
                                           ClaudeCodePlanModeAttachments::PlanMode,                 // 20
                                           ClaudeCodeReminderAttachments::ContextTip,               // 21
                                           ClaudeCodeReminderAttachments::GoalStatus,               // 22
                                           ClaudeCodeFileAttachments::CompactFileReference,         // 23
                                           ClaudeCodeHookAttachments::HookAdditionalContext,        // 24
                                           ClaudeCodeToolAttachments::InvokedSkills,                // 25
                                           ClaudeCodePlanModeAttachments::PlanModeExit> {           // 26
  using variant::variant;

  std::string_view kind() const { return kClaudeCodeAttachmentKinds[index()]; }
};

}  // namespace norvane::common::claude

namespace norvane::common::codec {
// The dispatch lives in attachment.cc.
template <>
struct Codec<claude::ClaudeCodeAttachment> : SeparateCodec<claude::ClaudeCodeAttachment> {};
extern template struct SeparateCodec<claude::ClaudeCodeAttachment>;
}  // namespace norvane::common::codec
