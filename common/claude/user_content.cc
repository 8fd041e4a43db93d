#include "common/claude/user_content.h"

#include "common/codec/separate_codec_definition.h"

namespace norvane::common::claude {

constexpr auto codec_schema(codec::Type<ClaudeCodeImageSource>) {
  using R = ClaudeCodeImageSource;
  return codec::record<R>("struct ClaudeCodeImageSource", codec::closed,
                          codec::required("type", &R::type),
                          codec::required("media_type", &R::media_type),
                          codec::required("data", &R::data));
}

constexpr auto codec_schema(codec::Type<ClaudeCodeToolResultBlock::Text>) {
  using R = ClaudeCodeToolResultBlock::Text;
  return codec::record<R>("struct variant ClaudeCodeToolResultBlock::Text", codec::closed,
                          codec::required("text", &R::text));
}
constexpr auto codec_schema(codec::Type<ClaudeCodeToolResultBlock::ToolReference>) {
  using R = ClaudeCodeToolResultBlock::ToolReference;
  return codec::record<R>("struct variant ClaudeCodeToolResultBlock::ToolReference", codec::closed,
                          codec::required("tool_name", &R::tool_name));
}
constexpr auto codec_schema(codec::Type<ClaudeCodeToolResultBlock::Image>) {
  using R = ClaudeCodeToolResultBlock::Image;
  return codec::record<R>("struct variant ClaudeCodeToolResultBlock::Image", codec::closed,
                          codec::required("source", &R::source));
}
constexpr auto codec_schema(codec::Type<ClaudeCodeToolResultBlock>) {
  return codec::tagged<ClaudeCodeToolResultBlock>("ClaudeCodeToolResultBlock", "type",
                                                  {"text", "tool_reference", "image"});
}
constexpr auto codec_schema(codec::Type<ClaudeCodeToolResultContent>) {
  return codec::untagged<ClaudeCodeToolResultContent>("ClaudeCodeToolResultContent");
}

constexpr auto codec_schema(codec::Type<ClaudeCodeUserBlock::Text>) {
  using R = ClaudeCodeUserBlock::Text;
  return codec::record<R>("struct variant ClaudeCodeUserBlock::Text", codec::closed,
                          codec::required("text", &R::text));
}
constexpr auto codec_schema(codec::Type<ClaudeCodeUserBlock::ToolResult>) {
  using R = ClaudeCodeUserBlock::ToolResult;
  return codec::record<R>("struct variant ClaudeCodeUserBlock::ToolResult", codec::closed,
                          codec::required("tool_use_id", &R::tool_use_id),
                          codec::omitted_when_none("content", &R::content),
                          codec::omitted_when_none("is_error", &R::is_error));
}
constexpr auto codec_schema(codec::Type<ClaudeCodeUserBlock::Image>) {
  using R = ClaudeCodeUserBlock::Image;
  return codec::record<R>("struct variant ClaudeCodeUserBlock::Image", codec::closed,
                          codec::required("source", &R::source));
}
constexpr auto codec_schema(codec::Type<ClaudeCodeUserBlock>) {
  return codec::tagged<ClaudeCodeUserBlock>("ClaudeCodeUserBlock", "type", {"text", "tool_result", "image"});
}
constexpr auto codec_schema(codec::Type<ClaudeCodeUserContent>) {
  return codec::untagged<ClaudeCodeUserContent>("ClaudeCodeUserContent");
}

}  // namespace norvane::common::claude

namespace norvane::common::codec {
template struct SeparateCodec<claude::ClaudeCodeUserContent>;
}  // namespace norvane::common::codec
