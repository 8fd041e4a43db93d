#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/uuid/uuid.hpp>

#include <cstddef>
#include <optional>
#include <string>

#include "common-api/navigation.h"
#include "common/json/value.h"
#include "common/parser/source_kind.h"
#include "common/result.h"
#include "search/navigation/address.h"
#include "search/navigation/navigation_error.h"
#include "search/navigation/transcript_store.h"
#include "search/quickwit_client.h"
#include "search/quickwit_document.h"

// One history read from the local history: the chunk's document, its record re-read from the
// saved chat and checked against the index, and one of the views of views.h.
namespace norvane::search::navigation {

// Larger records are offered only as their indexed text and their raw bytes.
inline constexpr std::uint64_t kMaxRecordBytes = 16'777'216;

// The answer to a read; none when the index holds no document for the chunk.
boost::asio::awaitable<Result<std::optional<common_api::HistoryReadResponse>, NavigationError>> read(
    const TranscriptStore& store, common_api::HistoryReadRequest request);

// The one indexed document of the chunk, or none when the index or the document is missing.
boost::asio::awaitable<Result<std::optional<QuickwitDocument>>> find(const QuickwitClient& client,
                                                                      const boost::uuids::uuid& user,
                                                                      const Address& address);

// The bytes of the chunk's record, checked to be the current revision's.
boost::asio::awaitable<Result<std::string, NavigationError>> record(const TranscriptStore& store,
                                                                    const QuickwitDocument& document);

// Whether re-reading `bytes` yields the document's unit (same id, text, role and timestamp).
Status validate_record(const boost::uuids::uuid& user, common::parser::SourceKind source,
                       const QuickwitDocument& document, std::string_view bytes);

// The value the value and children views navigate: {"raw", "text", and "tool" when the record
// holds a tool output}.
Result<common::json::Value> root(const QuickwitDocument& document, std::string_view bytes);

// The length of the document's record, 0 when its range is reversed.
std::uint64_t record_length(const QuickwitDocument& document);

}  // namespace norvane::search::navigation
