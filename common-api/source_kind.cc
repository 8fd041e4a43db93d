#include "common-api/source_kind.h"

#include <string>

namespace norvane::common_api {

std::string_view to_string(SourceKind source) { return enum_name(source); }

Result<SourceKind> parse_source_kind(std::string_view text) {
  for (const auto& [value, name] : EnumNames<SourceKind>::names) {
    if (name == text) return value;
  }
  return fail("unsupported source kind: " + std::string(text));
}

}  // namespace norvane::common_api
