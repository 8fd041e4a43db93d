#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "common-api/navigation.h"
#include "common/json/value.h"
#include "common/result.h"
#include "search/navigation/address.h"
#include "search/navigation/navigation_error.h"
#include "search/navigation/transcript_store.h"
#include "search/quickwit_document.h"

// The page-by-page views of a history read. Every response is bounded, whatever the record holds.
namespace norvane::search::navigation {

inline constexpr std::size_t kTextPageBytes = 4'096;
inline constexpr std::size_t kWholeValueBytes = 4'096;
inline constexpr std::size_t kChildrenPerPage = 20;
inline constexpr std::size_t kChildrenPageBytes = 4'096;
inline constexpr std::uint8_t kDefaultContext = 5;
inline constexpr std::uint8_t kMaxContext = 20;
inline constexpr std::uint64_t kScanBudgetBytes = 8'388'608;

// One page of `value`: in the value view its text (or, when small, the value itself); in the
// children view its members.
Result<common_api::HistoryReadResponse> value_page(const common::json::Value& value,
                                                   const common_api::HistoryReadRequest& request,
                                                   const std::string& binding);

// One page of the record's bytes, read from the store window by window, never cutting a character.
boost::asio::awaitable<Result<common_api::HistoryReadResponse, NavigationError>> raw_page(
    const TranscriptStore& store, const QuickwitDocument& document, const common_api::HistoryReadRequest& request,
    const std::string& binding);

// The chunk and its neighbours in file order, found by scanning the saved chat line by line, at
// most 8 MiB a call; a longer scan continues through its cursor.
boost::asio::awaitable<Result<common_api::HistoryReadResponse, NavigationError>> context(
    const TranscriptStore& store, const Address& address, const QuickwitDocument& document,
    const common_api::HistoryReadRequest& request, const std::string& binding);

// {chat path + "/" + unit id, "chunk"}.
common_api::HistoryChild context_child(const Address& address, std::string_view unit_id);

}  // namespace norvane::search::navigation
