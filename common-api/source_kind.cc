#include "common-api/source_kind.h"

#include <string>

namespace norvane::common_api {

namespace codec = common::codec;

std::string_view to_string(SourceKind source) { return codec::Codec<SourceKind>::name(source); }

Result<SourceKind, common::ParseError> parse_source_kind(std::string_view text) {
  const auto& names = codec::schema_of<SourceKind>.names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return static_cast<SourceKind>(i);
  }
  return Unexpected(common::ParseError(common::ParseError::UnsupportedSource{std::string(text)}));
}

}  // namespace norvane::common_api
