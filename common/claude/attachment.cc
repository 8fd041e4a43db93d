#include "common/claude/attachment.h"

#include "common/codec/separate_codec_definition.h"

namespace norvane::common::claude {

constexpr auto codec_schema(codec::Type<ClaudeCodeAttachment>) {
  return codec::tagged<ClaudeCodeAttachment>("ClaudeCodeAttachment", "type", kClaudeCodeAttachmentKinds);
}

}  // namespace norvane::common::claude

namespace norvane::common::codec {
template struct SeparateCodec<claude::ClaudeCodeAttachment>;
}  // namespace norvane::common::codec
