#include "common/claude/attachment_record.h"

#include "common/claude/session_envelope.h"
#include "common/codec/separate_codec_definition.h"

namespace norvane::common::claude {

constexpr auto codec_schema(codec::Type<ClaudeCodeAttachmentRecord>) {
  using R = ClaudeCodeAttachmentRecord;
  using codec::omitted_when_none;
  using codec::required;
  return codec::record<R>("struct ClaudeCodeAttachmentRecord", codec::closed,
                          required("parentUuid", &R::parent_uuid),
                          required("isSidechain", &R::is_sidechain),
                          omitted_when_none("agentId", &R::agent_id),
                          omitted_when_none("slug", &R::slug),
                          omitted_when_none("sessionKind", &R::session_kind),
                          omitted_when_none("session_id", &R::session_id_snake),
                          required("attachment", &R::attachment),
                          required("uuid", &R::uuid),
                          required("timestamp", &R::timestamp),
                          session_envelope<R>());
}

}  // namespace norvane::common::claude

namespace norvane::common::codec {
template struct SeparateEntryCodec<claude::ClaudeCodeAttachmentRecord>;
}  // namespace norvane::common::codec
