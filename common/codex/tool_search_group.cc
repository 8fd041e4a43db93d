#include "common/codex/tool_search_group.h"

#include "common/codec/separate_codec_definition.h"
#include "common/json/writer.h"

namespace norvane::common::codex {

constexpr auto codec_schema(codec::Type<ToolSearchDefinition>) {
  using R = ToolSearchDefinition;
  return codec::record<R>("struct ToolSearchDefinition", codec::closed,
                          codec::required("type", &R::type),
                          codec::required("name", &R::name),
                          codec::required("description", &R::description),
                          codec::required("strict", &R::strict),
                          codec::required("defer_loading", &R::defer_loading),
                          codec::required("parameters", &R::parameters));
}

constexpr auto codec_schema(codec::Type<ToolSearchGroup>) {
  using R = ToolSearchGroup;
  return codec::record<R>("struct ToolSearchGroup", codec::closed,
                          codec::required("type", &R::type),
                          codec::required("name", &R::name),
                          codec::required("description", &R::description),
                          codec::required("tools", &R::tools));
}

// The written value holds its keys in table order, and a held JSON value keeps the byte order of
// its keys, which is the order this text wants.
void append_json_text(std::string& out, const ToolSearchGroup& group) { json::write(codec::write(group), out); }

void append_json_text(std::string& out, const ToolSearchDefinition& definition) {
  json::write(codec::write(definition), out);
}

}  // namespace norvane::common::codex

template struct norvane::common::codec::SeparateCodec<norvane::common::codex::ToolSearchGroup>;
