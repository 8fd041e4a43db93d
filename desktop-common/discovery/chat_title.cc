/*
 * Turns raw chat text into titles: white space is collapsed, the first non-blank line of a request
 * is taken, and long titles are cut by character count.
 */
#include "desktop-common/discovery/chat_title.h"

#include "common/unicode.h"

namespace norvane::desktop {

std::optional<std::string> normalize_title(std::string_view text) {
  std::string joined = common::collapse_white_space(text);
  if (joined.empty()) return std::nullopt;
  return joined;
}

std::optional<std::string> title_from_user_request(std::string_view text) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A missing line feed makes this the last line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string_view trimmed = common::trim_white_space(line);
    if (trimmed.empty()) continue;
    // Only one "# " is removed, and only after trimming, so "## x" keeps its hashes.
    if (trimmed.starts_with("# ")) trimmed.remove_prefix(2);
    return normalize_title(trimmed);
  }
  return std::nullopt;
}

std::string capped_title(std::string title) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < title.size(); ++i) {
    // The count rises only at character boundaries, so it counts characters, not bytes; the first
    // byte of character 513 sets i, and the string is cut to bytes [0, i).
    if (common::is_char_boundary(title, i) && ++chars > kMaxTitleChars) {
      title.resize(i);
      break;
    }
  }
  return title;
}

}  // namespace norvane::desktop
