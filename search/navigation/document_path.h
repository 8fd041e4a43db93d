#pragma once

#include <boost/uuid/uuid.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "common/parser/source_kind.h"
#include "common/result.h"
#include "search/normalized_message.h"
#include "search/quickwit_document.h"

namespace norvane::search::navigation {

// The history path of an indexed document of `user`: its chat path and message id, checked as a
// hit of the local search and as a path.
Result<std::string> document_path(const boost::uuids::uuid& user, const QuickwitDocument& document);

// The indexed units of record lines of a chat, as indexing made them: same ids, texts, roles and
// timestamps, which is how a re-read record is recognised. Byte positions are relative to `bytes`.
Result<std::vector<NormalizedMessage>> normalized(const boost::uuids::uuid& user, common::parser::SourceKind source,
                                                  std::string_view bytes);

}  // namespace norvane::search::navigation
