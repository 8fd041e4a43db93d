#pragma once

// The chat model's source kind, under the name the online records use.
#include "common/parser/source_kind.h"

namespace norvane::common_api {

using common::parser::parse_source_kind;
using common::parser::SourceKind;
using common::parser::to_string;

}  // namespace norvane::common_api
