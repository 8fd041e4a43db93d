#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/codec/separate_codec.h"
#include "common/json/value.h"

// Attachments about the tools, skills and agents a session can use. None is read beyond being kept.
namespace norvane::common::claude {

// One element of "skills" of an invoked-skills attachment.
struct ClaudeCodeInvokedSkill {
  std::string name;
  std::string path;
  std::string content;
};

// These kinds of ClaudeCodeAttachment, named as its members (ClaudeCodeAttachment::AutoMode).
// Members in the writer's key order.
struct ClaudeCodeToolAttachments {
  struct DeferredToolsDelta {
    std::vector<std::string> added_names;
    std::vector<std::string> added_lines;
    std::vector<std::string> removed_names;
    std::vector<std::string> readded_names;
    std::optional<std::vector<std::string>> pending_mcp_servers;
    std::optional<std::vector<std::string>> needs_auth_mcp_servers;
    std::optional<codec::EmptyArray> wire_hidden_names;   // only ever []
    std::optional<codec::EmptyArray> failed_mcp_servers;  // only ever []
  };
  struct McpInstructionsDelta {
    std::vector<std::string> added_names;
    std::vector<std::string> added_blocks;  // plain texts, not content blocks
    std::vector<std::string> removed_names;
  };
  struct SkillListing {
    std::string content;
    std::uint64_t skill_count = 0;
    bool is_initial = false;
    std::vector<std::string> names;
  };
  struct AgentListingDelta {
    std::vector<std::string> added_types;
    std::vector<std::string> added_lines;
    std::vector<std::string> removed_types;
    bool is_initial = false;
    bool show_concurrency_note = false;
  };
  struct InvokedSkills {
    std::vector<ClaudeCodeInvokedSkill> skills;
  };
  struct CommandPermissions {
    std::vector<std::string> allowed_tools;
  };
  // Every switch may be missing: the attachment may be its "type" alone.
  struct AutoMode {
    std::optional<bool> auto_mode_consent_flow;
    std::optional<bool> bash_first;
    std::optional<bool> steer_only;
    std::optional<bool> bypass;
  };
  struct StructuredOutput {
    json::Object data;
    std::string tool_use_id;  // "toolUseID"
  };
};

}  // namespace norvane::common::claude

namespace norvane::common::codec {
// The tables live in tool_attachments.cc.
template <>
struct Codec<claude::ClaudeCodeToolAttachments::DeferredToolsDelta>
    : SeparateEntryCodec<claude::ClaudeCodeToolAttachments::DeferredToolsDelta> {};
template <>
struct Codec<claude::ClaudeCodeToolAttachments::McpInstructionsDelta>
    : SeparateEntryCodec<claude::ClaudeCodeToolAttachments::McpInstructionsDelta> {};
template <>
struct Codec<claude::ClaudeCodeToolAttachments::SkillListing>
    : SeparateEntryCodec<claude::ClaudeCodeToolAttachments::SkillListing> {};
template <>
struct Codec<claude::ClaudeCodeToolAttachments::AgentListingDelta>
    : SeparateEntryCodec<claude::ClaudeCodeToolAttachments::AgentListingDelta> {};
template <>
struct Codec<claude::ClaudeCodeToolAttachments::InvokedSkills>
    : SeparateEntryCodec<claude::ClaudeCodeToolAttachments::InvokedSkills> {};
template <>
struct Codec<claude::ClaudeCodeToolAttachments::CommandPermissions>
    : SeparateEntryCodec<claude::ClaudeCodeToolAttachments::CommandPermissions> {};
template <>
struct Codec<claude::ClaudeCodeToolAttachments::AutoMode>
    : SeparateEntryCodec<claude::ClaudeCodeToolAttachments::AutoMode> {};
template <>
struct Codec<claude::ClaudeCodeToolAttachments::StructuredOutput>
    : SeparateEntryCodec<claude::ClaudeCodeToolAttachments::StructuredOutput> {};

extern template struct SeparateEntryCodec<claude::ClaudeCodeToolAttachments::DeferredToolsDelta>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeToolAttachments::McpInstructionsDelta>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeToolAttachments::SkillListing>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeToolAttachments::AgentListingDelta>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeToolAttachments::InvokedSkills>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeToolAttachments::CommandPermissions>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeToolAttachments::AutoMode>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeToolAttachments::StructuredOutput>;
}  // namespace norvane::common::codec
