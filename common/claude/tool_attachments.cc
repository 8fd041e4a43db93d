#include "common/claude/tool_attachments.h"

#include "common/codec/separate_codec_definition.h"

namespace norvane::common::claude {

using codec::omitted_when_none;
using codec::required;
using Kinds = ClaudeCodeToolAttachments;

constexpr auto codec_schema(codec::Type<ClaudeCodeInvokedSkill>) {
  using R = ClaudeCodeInvokedSkill;
  return codec::record<R>("struct ClaudeCodeInvokedSkill", codec::closed,
                          required("name", &R::name),
                          required("path", &R::path),
                          required("content", &R::content));
}

constexpr auto codec_schema(codec::Type<Kinds::DeferredToolsDelta>) {
  using R = Kinds::DeferredToolsDelta;
  return codec::record<R>("struct variant ClaudeCodeAttachment::DeferredToolsDelta", codec::closed,
                          required("addedNames", &R::added_names),
                          required("addedLines", &R::added_lines),
                          required("removedNames", &R::removed_names),
                          required("readdedNames", &R::readded_names),
                          omitted_when_none("pendingMcpServers", &R::pending_mcp_servers),
                          omitted_when_none("needsAuthMcpServers", &R::needs_auth_mcp_servers),
                          omitted_when_none("wireHiddenNames", &R::wire_hidden_names),
                          omitted_when_none("failedMcpServers", &R::failed_mcp_servers))
      .optional_elements_may_be_missing();
}
constexpr auto codec_schema(codec::Type<Kinds::McpInstructionsDelta>) {
  using R = Kinds::McpInstructionsDelta;
  return codec::record<R>("struct variant ClaudeCodeAttachment::McpInstructionsDelta", codec::closed,
                          required("addedNames", &R::added_names),
                          required("addedBlocks", &R::added_blocks),
                          required("removedNames", &R::removed_names));
}
constexpr auto codec_schema(codec::Type<Kinds::SkillListing>) {
  using R = Kinds::SkillListing;
  return codec::record<R>("struct variant ClaudeCodeAttachment::SkillListing", codec::closed,
                          required("content", &R::content),
                          required("skillCount", &R::skill_count),
                          required("isInitial", &R::is_initial),
                          required("names", &R::names));
}
constexpr auto codec_schema(codec::Type<Kinds::AgentListingDelta>) {
  using R = Kinds::AgentListingDelta;
  return codec::record<R>("struct variant ClaudeCodeAttachment::AgentListingDelta", codec::closed,
                          required("addedTypes", &R::added_types),
                          required("addedLines", &R::added_lines),
                          required("removedTypes", &R::removed_types),
                          required("isInitial", &R::is_initial),
                          required("showConcurrencyNote", &R::show_concurrency_note));
}
constexpr auto codec_schema(codec::Type<Kinds::InvokedSkills>) {
  using R = Kinds::InvokedSkills;
  return codec::record<R>("struct variant ClaudeCodeAttachment::InvokedSkills", codec::closed,
                          required("skills", &R::skills));
}
constexpr auto codec_schema(codec::Type<Kinds::CommandPermissions>) {
  using R = Kinds::CommandPermissions;
  return codec::record<R>("struct variant ClaudeCodeAttachment::CommandPermissions", codec::closed,
                          required("allowedTools", &R::allowed_tools));
}
constexpr auto codec_schema(codec::Type<Kinds::AutoMode>) {
  using R = Kinds::AutoMode;
  return codec::record<R>("struct variant ClaudeCodeAttachment::AutoMode", codec::closed,
                          omitted_when_none("autoModeConsentFlow", &R::auto_mode_consent_flow),
                          omitted_when_none("bashFirst", &R::bash_first),
                          omitted_when_none("steerOnly", &R::steer_only),
                          omitted_when_none("bypass", &R::bypass))
      .optional_elements_may_be_missing();
}
constexpr auto codec_schema(codec::Type<Kinds::StructuredOutput>) {
  using R = Kinds::StructuredOutput;
  return codec::record<R>("struct variant ClaudeCodeAttachment::StructuredOutput", codec::closed,
                          required("data", &R::data),
                          required("toolUseID", &R::tool_use_id));
}

}  // namespace norvane::common::claude

namespace norvane::common::codec {
template struct SeparateEntryCodec<claude::ClaudeCodeToolAttachments::DeferredToolsDelta>;
template struct SeparateEntryCodec<claude::ClaudeCodeToolAttachments::McpInstructionsDelta>;
template struct SeparateEntryCodec<claude::ClaudeCodeToolAttachments::SkillListing>;
template struct SeparateEntryCodec<claude::ClaudeCodeToolAttachments::AgentListingDelta>;
template struct SeparateEntryCodec<claude::ClaudeCodeToolAttachments::InvokedSkills>;
template struct SeparateEntryCodec<claude::ClaudeCodeToolAttachments::CommandPermissions>;
template struct SeparateEntryCodec<claude::ClaudeCodeToolAttachments::AutoMode>;
template struct SeparateEntryCodec<claude::ClaudeCodeToolAttachments::StructuredOutput>;
}  // namespace norvane::common::codec
