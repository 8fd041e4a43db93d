/*
 * Defines the codec tables of the sandbox policy and the turn context, then compiles the turn
 * context's codec once in this file. The turn context table reads its sandbox policy through that
 * policy's own schema, so both tables must precede the instantiation at the end.
 */
#include "common/codex/turn_context.h"

#include "common/codec/separate_codec_definition.h"

namespace norvane::common::codex {

constexpr auto codec_schema(codec::Type<SandboxPolicy>) {
  using R = SandboxPolicy;
  // Only "type" is required; the four other keys are left out when none and may appear whatever
  // the type says, so {"type":"x","network_access":true} reads.
  return codec::record<R>("struct SandboxPolicy", codec::closed,
                          codec::required("type", &R::type),
                          codec::omitted_when_none("writable_roots", &R::writable_roots),
                          codec::omitted_when_none("network_access", &R::network_access),
                          codec::omitted_when_none("exclude_tmpdir_env_var", &R::exclude_tmpdir_env_var),
                          codec::omitted_when_none("exclude_slash_tmp", &R::exclude_slash_tmp));
}

constexpr auto codec_schema(codec::Type<TurnContext>) {
  using R = TurnContext;
  // Five keys are required (cwd, approval_policy, sandbox_policy, model, summary); all others are
  // omitted when none, and this table order, which follows the member order, is the written key
  // order.
  return codec::record<R>("struct TurnContext", codec::closed,
                          codec::omitted_when_none("turn_id", &R::turn_id),
                          codec::omitted_when_none("root_turn_id", &R::root_turn_id),
                          codec::required("cwd", &R::cwd),
                          codec::omitted_when_none("workspace_roots", &R::workspace_roots),
                          codec::omitted_when_none("current_date", &R::current_date),
                          codec::omitted_when_none("timezone", &R::timezone),
                          codec::required("approval_policy", &R::approval_policy),
                          codec::omitted_when_none("approvals_reviewer", &R::approvals_reviewer),
                          codec::required("sandbox_policy", &R::sandbox_policy),
                          codec::omitted_when_none("permission_profile", &R::permission_profile),
                          codec::omitted_when_none("file_system_sandbox_policy", &R::file_system_sandbox_policy),
                          codec::omitted_when_none("active_permission_profile", &R::active_permission_profile),
                          codec::required("model", &R::model),
                          codec::omitted_when_none("comp_hash", &R::comp_hash),
                          codec::omitted_when_none("personality", &R::personality),
                          codec::omitted_when_none("collaboration_mode", &R::collaboration_mode),
                          codec::omitted_when_none("multi_agent_version", &R::multi_agent_version),
                          codec::omitted_when_none("multi_agent_mode", &R::multi_agent_mode),
                          codec::omitted_when_none("realtime_active", &R::realtime_active),
                          codec::omitted_when_none("effort", &R::effort),
                          codec::required("summary", &R::summary));
}

}  // namespace norvane::common::codex

// The header's extern template declaration depends on this explicit instantiation; without it,
// users of Codec<TurnContext> would fail to link.
template struct norvane::common::codec::SeparateCodec<norvane::common::codex::TurnContext>;
