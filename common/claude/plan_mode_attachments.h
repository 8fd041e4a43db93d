#pragma once

#include <string>

#include "common/codec/separate_codec.h"

// Attachments about the agent's plan mode and its plan file. None is read beyond being kept.
namespace norvane::common::claude {

// These kinds of ClaudeCodeAttachment, named as its members (ClaudeCodeAttachment::PlanMode).
// Members in the writer's key order; every key is required.
struct ClaudeCodePlanModeAttachments {
  struct PlanModeReentry {
    std::string plan_file_path;  // "planFilePath"
  };
  struct PlanMode {
    std::string reminder_type;
    bool is_sub_agent = false;
    std::string plan_file_path;
    bool plan_exists = false;
  };
  struct PlanModeExit {
    std::string plan_file_path;
    bool plan_exists = false;
  };
};

}  // namespace norvane::common::claude

namespace norvane::common::codec {
// The tables live in plan_mode_attachments.cc.
template <>
struct Codec<claude::ClaudeCodePlanModeAttachments::PlanModeReentry>
    : SeparateEntryCodec<claude::ClaudeCodePlanModeAttachments::PlanModeReentry> {};
template <>
struct Codec<claude::ClaudeCodePlanModeAttachments::PlanMode>
    : SeparateEntryCodec<claude::ClaudeCodePlanModeAttachments::PlanMode> {};
template <>
struct Codec<claude::ClaudeCodePlanModeAttachments::PlanModeExit>
    : SeparateEntryCodec<claude::ClaudeCodePlanModeAttachments::PlanModeExit> {};

extern template struct SeparateEntryCodec<claude::ClaudeCodePlanModeAttachments::PlanModeReentry>;
extern template struct SeparateEntryCodec<claude::ClaudeCodePlanModeAttachments::PlanMode>;
extern template struct SeparateEntryCodec<claude::ClaudeCodePlanModeAttachments::PlanModeExit>;
}  // namespace norvane::common::codec
