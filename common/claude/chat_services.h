#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "common/claude/claude_code_record.h"
#include "common/parser/located.h"

// What the chat model asks of parsed Claude Code records: the chat's first request, and records
// made smaller for search.
namespace norvane::common::claude {

// The parsed records of one Claude Code chat, in line order.
struct ClaudeCodeChat {
  std::vector<parser::Located<ClaudeCodeRecord>> records;

  // The text of the chat's first user request: of the user records not marked meta, in order,
  // the first whose content is a text that is not blank, or the first text block that is not
  // blank. The text is returned whole (untrimmed) as a view into its record, so it is valid only
  // while the chat and that record are; asking a temporary chat does not compile.
  std::optional<std::string_view> first_user_text() const&;
  std::optional<std::string_view> first_user_text() const&& = delete;
};

// Prepares an accepted record for search, in place: images leave user content (and the list
// content of its tool results), thinking blocks lose their signature. Other kinds are unchanged.
// The record then no longer equals its line.
void strip_search_media(ClaudeCodeRecord& record);

}  // namespace norvane::common::claude
