#include "common/claude/reminder_attachments.h"

#include "common/codec/separate_codec_definition.h"

namespace norvane::common::claude {

using codec::omitted_when_none;
using codec::required;
using Kinds = ClaudeCodeReminderAttachments;

constexpr auto codec_schema(codec::Type<ClaudeCodeContextTip>) {
  using R = ClaudeCodeContextTip;
  return codec::record<R>("struct ClaudeCodeContextTip", codec::closed,
                          required("tip", &R::tip),
                          required("featureId", &R::feature_id),
                          required("action", &R::action));
}

constexpr auto codec_schema(codec::Type<Kinds::TotalTokensReminder>) {
  using R = Kinds::TotalTokensReminder;
  return codec::record<R>("struct variant ClaudeCodeAttachment::TotalTokensReminder", codec::closed,
                          required("text", &R::text));
}
constexpr auto codec_schema(codec::Type<Kinds::BudgetUsd>) {
  using R = Kinds::BudgetUsd;
  return codec::record<R>("struct variant ClaudeCodeAttachment::BudgetUsd", codec::closed,
                          required("used", &R::used),
                          required("total", &R::total),
                          required("remaining", &R::remaining));
}
constexpr auto codec_schema(codec::Type<Kinds::TaskReminder>) {
  using R = Kinds::TaskReminder;
  return codec::record<R>("struct variant ClaudeCodeAttachment::TaskReminder", codec::closed,
                          required("content", &R::content),
                          required("itemCount", &R::item_count));
}
constexpr auto codec_schema(codec::Type<Kinds::DateChange>) {
  using R = Kinds::DateChange;
  return codec::record<R>("struct variant ClaudeCodeAttachment::DateChange", codec::closed,
                          required("newDate", &R::new_date));
}
constexpr auto codec_schema(codec::Type<Kinds::MaxTurnsReached>) {
  using R = Kinds::MaxTurnsReached;
  return codec::record<R>("struct variant ClaudeCodeAttachment::MaxTurnsReached", codec::closed,
                          required("maxTurns", &R::max_turns),
                          required("turnCount", &R::turn_count));
}
constexpr auto codec_schema(codec::Type<Kinds::ContextTip>) {
  using R = Kinds::ContextTip;
  return codec::record<R>("struct variant ClaudeCodeAttachment::ContextTip", codec::closed,
                          required("tip", &R::tip));
}
constexpr auto codec_schema(codec::Type<Kinds::GoalStatus>) {
  using R = Kinds::GoalStatus;
  return codec::record<R>("struct variant ClaudeCodeAttachment::GoalStatus", codec::closed,
                          required("met", &R::met),
                          omitted_when_none("sentinel", &R::sentinel),
                          required("condition", &R::condition),
                          omitted_when_none("reason", &R::reason),
                          omitted_when_none("iterations", &R::iterations),
                          omitted_when_none("durationMs", &R::duration_ms),
                          omitted_when_none("tokens", &R::tokens))
      .optional_elements_may_be_missing();
}

}  // namespace norvane::common::claude

namespace norvane::common::codec {
template struct SeparateEntryCodec<claude::ClaudeCodeReminderAttachments::TotalTokensReminder>;
template struct SeparateEntryCodec<claude::ClaudeCodeReminderAttachments::BudgetUsd>;
template struct SeparateEntryCodec<claude::ClaudeCodeReminderAttachments::TaskReminder>;
template struct SeparateEntryCodec<claude::ClaudeCodeReminderAttachments::DateChange>;
template struct SeparateEntryCodec<claude::ClaudeCodeReminderAttachments::MaxTurnsReached>;
template struct SeparateEntryCodec<claude::ClaudeCodeReminderAttachments::ContextTip>;
template struct SeparateEntryCodec<claude::ClaudeCodeReminderAttachments::GoalStatus>;
}  // namespace norvane::common::codec
