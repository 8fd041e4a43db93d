#include "common/claude/plan_mode_attachments.h"

#include "common/codec/separate_codec_definition.h"

namespace norvane::common::claude {

using codec::required;
using Kinds = ClaudeCodePlanModeAttachments;

constexpr auto codec_schema(codec::Type<Kinds::PlanModeReentry>) {
  using R = Kinds::PlanModeReentry;
  return codec::record<R>("struct variant ClaudeCodeAttachment::PlanModeReentry", codec::closed,
                          required("planFilePath", &R::plan_file_path));
}
constexpr auto codec_schema(codec::Type<Kinds::PlanMode>) {
  using R = Kinds::PlanMode;
  return codec::record<R>("struct variant ClaudeCodeAttachment::PlanMode", codec::closed,
                          required("reminderType", &R::reminder_type),
                          required("isSubAgent", &R::is_sub_agent),
                          required("planFilePath", &R::plan_file_path),
                          required("planExists", &R::plan_exists));
}
constexpr auto codec_schema(codec::Type<Kinds::PlanModeExit>) {
  using R = Kinds::PlanModeExit;
  return codec::record<R>("struct variant ClaudeCodeAttachment::PlanModeExit", codec::closed,
                          required("planFilePath", &R::plan_file_path),
                          required("planExists", &R::plan_exists));
}

}  // namespace norvane::common::claude

namespace norvane::common::codec {
template struct SeparateEntryCodec<claude::ClaudeCodePlanModeAttachments::PlanModeReentry>;
template struct SeparateEntryCodec<claude::ClaudeCodePlanModeAttachments::PlanMode>;
template struct SeparateEntryCodec<claude::ClaudeCodePlanModeAttachments::PlanModeExit>;
}  // namespace norvane::common::codec
