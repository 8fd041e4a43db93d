#pragma once

#include <cstddef>
#include <string_view>

#include "common/parse_error.h"
#include "common/parser/agent_chat.h"
#include "common/parser/source_kind.h"
#include "common/result.h"

namespace norvane::search {

// The piece size the navigation feeds the parser with.
inline constexpr std::size_t kSearchPieceBytes = 8'192;

// Parses the bytes of a saved chat (whole record lines) in search mode, fed in pieces of
// `piece_bytes`; the result does not depend on the piece size.
Result<common::parser::ParsedChat, common::ParseError> parse_search_chunks(common::parser::SourceKind source,
                                                                           std::string_view bytes,
                                                                           std::size_t piece_bytes = kSearchPieceBytes);

}  // namespace norvane::search
