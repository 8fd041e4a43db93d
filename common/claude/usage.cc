#include "common/claude/usage.h"

#include "common/codec/separate_codec_definition.h"

namespace norvane::common::claude {

constexpr auto codec_schema(codec::Type<ClaudeCodeCacheCreation>) {
  using R = ClaudeCodeCacheCreation;
  return codec::record<R>("struct ClaudeCodeCacheCreation", codec::closed,
                          codec::required("ephemeral_1h_input_tokens", &R::ephemeral_1h_input_tokens),
                          codec::required("ephemeral_5m_input_tokens", &R::ephemeral_5m_input_tokens));
}

constexpr auto codec_schema(codec::Type<ClaudeCodeServerToolUse>) {
  using R = ClaudeCodeServerToolUse;
  return codec::record<R>("struct ClaudeCodeServerToolUse", codec::closed,
                          codec::required("web_search_requests", &R::web_search_requests),
                          codec::required("web_fetch_requests", &R::web_fetch_requests));
}

constexpr auto codec_schema(codec::Type<ClaudeCodeOutputTokenDetails>) {
  using R = ClaudeCodeOutputTokenDetails;
  return codec::record<R>("struct ClaudeCodeOutputTokenDetails", codec::closed,
                          codec::required("thinking_tokens", &R::thinking_tokens));
}

constexpr auto codec_schema(codec::Type<ClaudeCodeUsageIteration::Message>) {
  using R = ClaudeCodeUsageIteration::Message;
  return codec::record<R>("struct variant ClaudeCodeUsageIteration::Message", codec::closed,
                          codec::required("input_tokens", &R::input_tokens),
                          codec::required("output_tokens", &R::output_tokens),
                          codec::required("cache_read_input_tokens", &R::cache_read_input_tokens),
                          codec::required("cache_creation_input_tokens", &R::cache_creation_input_tokens),
                          codec::required("cache_creation", &R::cache_creation));
}

constexpr auto codec_schema(codec::Type<ClaudeCodeUsageIteration>) {
  return codec::tagged<ClaudeCodeUsageIteration>("ClaudeCodeUsageIteration", "type", {"message"});
}

constexpr auto codec_schema(codec::Type<ClaudeCodeUsage>) {
  using R = ClaudeCodeUsage;
  using codec::required;
  using codec::three_states;
  return codec::record<R>("struct ClaudeCodeUsage", codec::closed,
                          required("input_tokens", &R::input_tokens),
                          required("cache_creation_input_tokens", &R::cache_creation_input_tokens),
                          required("cache_read_input_tokens", &R::cache_read_input_tokens),
                          required("output_tokens", &R::output_tokens),
                          three_states("server_tool_use", &R::server_tool_use),
                          three_states("service_tier", &R::service_tier),
                          required("cache_creation", &R::cache_creation),
                          three_states("inference_geo", &R::inference_geo),
                          three_states("iterations", &R::iterations),
                          three_states("speed", &R::speed),
                          three_states("output_tokens_details", &R::output_tokens_details));
}

}  // namespace norvane::common::claude

namespace norvane::common::codec {
template struct SeparateCodec<claude::ClaudeCodeUsage>;
}  // namespace norvane::common::codec
