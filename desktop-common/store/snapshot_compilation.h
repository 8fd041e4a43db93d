#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop-common/store/app_snapshot.h"
#include "desktop-common/store/store_data.h"

namespace norvane::desktop {

// The whole snapshot made from the store's data: a pure function that reads nothing else, so
// equal data gives equal snapshots and the store can skip publishing an unchanged one.
AppSnapshot compile_snapshot(const StoreData& data);

// The row of one catalog chat as the snapshot shows it, its backup, index and archive state
// worked out from the recorded facts; nothing when the catalog has no such key.
std::optional<ChatEntry> projected_entry(const StoreData& data, std::string_view key);

// A stored row with its shown state worked out from the chat's facts.
ChatEntry shown_entry(ChatEntry stored, const BackupFact* backup, const IndexFact* index,
                      std::uint64_t account_generation);

// What a page's current answer contributes to its state.
struct PageAnswer {
  std::uint64_t total = 0;
  std::optional<std::string> failure;
  std::optional<std::uint64_t> total_hits;
};

// A page's state from its request and, when it has one, its current answer.
PageState compile_page_state(const PageRequest& request, const std::optional<PageAnswer>& answer);

// The selected chat's parent and the requested page of its subagent chats, the page number kept
// within the pages that exist.
RelatedChats compile_related(const StoreData& data);

}  // namespace norvane::desktop
