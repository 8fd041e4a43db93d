#include "common/claude/hook_attachments.h"

#include "common/codec/separate_codec_definition.h"

namespace norvane::common::claude {

using codec::required;
using Kinds = ClaudeCodeHookAttachments;

constexpr auto codec_schema(codec::Type<ClaudeCodeBlockingError>) {
  using R = ClaudeCodeBlockingError;
  return codec::record<R>("struct ClaudeCodeBlockingError", codec::closed,
                          required("blockingError", &R::blocking_error),
                          required("command", &R::command));
}

constexpr auto codec_schema(codec::Type<Kinds::HookBlockingError>) {
  using R = Kinds::HookBlockingError;
  return codec::record<R>("struct variant ClaudeCodeAttachment::HookBlockingError", codec::closed,
                          required("hookName", &R::hook_name),
                          required("toolUseID", &R::tool_use_id),
                          required("hookEvent", &R::hook_event),
                          required("blockingError", &R::blocking_error));
}
constexpr auto codec_schema(codec::Type<Kinds::HookNonBlockingError>) {
  using R = Kinds::HookNonBlockingError;
  return codec::record<R>("struct variant ClaudeCodeAttachment::HookNonBlockingError", codec::closed,
                          required("hookName", &R::hook_name),
                          required("toolUseID", &R::tool_use_id),
                          required("hookEvent", &R::hook_event),
                          required("stderr", &R::stderr_text),
                          required("stdout", &R::stdout_text),
                          required("exitCode", &R::exit_code),
                          required("command", &R::command),
                          required("durationMs", &R::duration_ms));
}
constexpr auto codec_schema(codec::Type<Kinds::HookAdditionalContext>) {
  using R = Kinds::HookAdditionalContext;
  return codec::record<R>("struct variant ClaudeCodeAttachment::HookAdditionalContext", codec::closed,
                          required("content", &R::content),
                          required("hookEvent", &R::hook_event),
                          required("hookName", &R::hook_name),
                          required("toolUseID", &R::tool_use_id));
}

}  // namespace norvane::common::claude

namespace norvane::common::codec {
template struct SeparateEntryCodec<claude::ClaudeCodeHookAttachments::HookBlockingError>;
template struct SeparateEntryCodec<claude::ClaudeCodeHookAttachments::HookNonBlockingError>;
template struct SeparateEntryCodec<claude::ClaudeCodeHookAttachments::HookAdditionalContext>;
}  // namespace norvane::common::codec
