#include "common/claude/tool_use_result.h"

#include "common/codec/separate_codec_definition.h"
#include "common/json/writer.h"

namespace norvane::common::claude {

constexpr auto codec_schema(codec::Type<ClaudeCodeBashResult>) {
  using R = ClaudeCodeBashResult;
  return codec::record<R>("struct ClaudeCodeBashResult", codec::closed,
                          codec::required("stdout", &R::stdout_text),
                          codec::required("stderr", &R::stderr_text),
                          codec::required("interrupted", &R::interrupted),
                          codec::required("isImage", &R::is_image),
                          codec::required("noOutputExpected", &R::no_output_expected));
}

constexpr auto codec_schema(codec::Type<ClaudeCodeFile>) {
  using R = ClaudeCodeFile;
  return codec::record<R>("struct ClaudeCodeFile", codec::closed,
                          codec::required("filePath", &R::file_path),
                          codec::required("content", &R::content),
                          codec::required("numLines", &R::num_lines),
                          codec::required("startLine", &R::start_line),
                          codec::required("totalLines", &R::total_lines));
}

constexpr auto codec_schema(codec::Type<ClaudeCodeFileResult>) {
  using R = ClaudeCodeFileResult;
  return codec::record<R>("struct ClaudeCodeFileResult", codec::closed,
                          codec::required("type", &R::type),
                          codec::required("file", &R::file));
}

constexpr auto codec_schema(codec::Type<ClaudeCodeDeferredToolSearch>) {
  using R = ClaudeCodeDeferredToolSearch;
  return codec::record<R>("struct ClaudeCodeDeferredToolSearch", codec::closed,
                          codec::required("matches", &R::matches),
                          codec::required("query", &R::query),
                          codec::required("total_deferred_tools", &R::total_deferred_tools));
}

constexpr auto codec_schema(codec::Type<ClaudeCodeToolUseResult>) {
  return codec::untagged<ClaudeCodeToolUseResult>("ClaudeCodeToolUseResult");
}

std::string to_json_text(const ClaudeCodeDeferredToolSearch& search) {
  // The JSON writer's string escapes are exactly the ones shown to readers: \" \\ \b \t \n \f \r,
  // other control characters as \u00xx, the solidus and non-ASCII characters as they are.
  std::string out = R"({"matches":[)";
  for (std::size_t i = 0; i < search.matches.size(); ++i) {
    if (i > 0) out.push_back(',');
    json::append_string(out, search.matches[i]);
  }
  out += R"(],"query":)";
  json::append_string(out, search.query);
  out += R"(,"total_deferred_tools":)";
  out += std::to_string(search.total_deferred_tools);
  out.push_back('}');
  return out;
}

}  // namespace norvane::common::claude

namespace norvane::common::codec {
template struct SeparateCodec<claude::ClaudeCodeToolUseResult>;
}  // namespace norvane::common::codec
