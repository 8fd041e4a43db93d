#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The titles discovery gives chats.
namespace norvane::desktop {

// Titles longer than this many characters are cut at a character boundary: one pasted line
// must not swell every snapshot that shows the chat.
inline constexpr std::size_t kMaxTitleChars = 512;

// Runs of white space become single spaces; an empty result is no title.
std::optional<std::string> normalize_title(std::string_view text);
// The first non-blank line of a request, without a leading "# ", normalized.
std::optional<std::string> title_from_user_request(std::string_view text);
// At most `kMaxTitleChars` characters, cut at a character boundary.
std::string capped_title(std::string title);

}  // namespace norvane::desktop
