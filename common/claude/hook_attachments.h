#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/codec/separate_codec.h"

// Attachments that record what a hook did. None is read beyond being kept.
namespace norvane::common::claude {

// The value of "blockingError" of a blocking hook error.
struct ClaudeCodeBlockingError {
  std::string blocking_error;  // "blockingError"
  std::string command;
};

// These kinds of ClaudeCodeAttachment, named as its members (ClaudeCodeAttachment::HookBlockingError).
// Members in the writer's key order, which differs between the kinds.
struct ClaudeCodeHookAttachments {
  struct HookBlockingError {
    std::string hook_name;
    std::string tool_use_id;  // "toolUseID"
    std::string hook_event;
    ClaudeCodeBlockingError blocking_error;
  };
  struct HookNonBlockingError {
    std::string hook_name;
    std::string tool_use_id;
    std::string hook_event;
    std::string stderr_text;  // "stderr"
    std::string stdout_text;  // "stdout"
    std::int64_t exit_code = 0;
    std::string command;
    std::uint64_t duration_ms = 0;
  };
  struct HookAdditionalContext {
    std::vector<std::string> content;
    std::string hook_event;
    std::string hook_name;
    std::string tool_use_id;
  };
};

}  // namespace norvane::common::claude

namespace norvane::common::codec {
// The tables live in hook_attachments.cc.
template <>
struct Codec<claude::ClaudeCodeHookAttachments::HookBlockingError>
    : SeparateEntryCodec<claude::ClaudeCodeHookAttachments::HookBlockingError> {};
template <>
struct Codec<claude::ClaudeCodeHookAttachments::HookNonBlockingError>
    : SeparateEntryCodec<claude::ClaudeCodeHookAttachments::HookNonBlockingError> {};
template <>
struct Codec<claude::ClaudeCodeHookAttachments::HookAdditionalContext>
    : SeparateEntryCodec<claude::ClaudeCodeHookAttachments::HookAdditionalContext> {};

extern template struct SeparateEntryCodec<claude::ClaudeCodeHookAttachments::HookBlockingError>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeHookAttachments::HookNonBlockingError>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeHookAttachments::HookAdditionalContext>;
}  // namespace norvane::common::codec
