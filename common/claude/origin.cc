#include "common/claude/origin.h"

#include "common/codec/separate_codec_definition.h"

namespace norvane::common::claude {

constexpr auto codec_schema(codec::Type<ClaudeCodeOrigin>) {
  using R = ClaudeCodeOrigin;
  return codec::record<R>("struct ClaudeCodeOrigin", codec::closed,
                          codec::required("kind", &R::kind),
                          codec::omitted_when_none("from", &R::from),
                          codec::omitted_when_none("senderTaskId", &R::sender_task_id),
                          codec::omitted_when_none("name", &R::name),
                          codec::omitted_when_none("body", &R::body));
}

}  // namespace norvane::common::claude

namespace norvane::common::codec {
template struct SeparateCodec<claude::ClaudeCodeOrigin>;
}  // namespace norvane::common::codec
