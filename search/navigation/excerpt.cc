/*
 * Cuts long text to an excerpt that starts near the earliest match of any query term. Lowercasing
 * touches only ASCII letters, so the lowered copy has the same bytes at the same offsets and a
 * match offset indexes `text` directly.
 */
#include "search/navigation/excerpt.h"

#include <algorithm>

#include "common/unicode.h"

namespace norvane::search::navigation {

namespace {

constexpr std::string_view kEllipsis = "…";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace

Excerpt excerpt(std::string_view text, std::string_view query) {
  if (text.size() <= kExcerptBytes) return Excerpt{std::string(text), false};
  const std::string haystack = ascii_lowered(text);
  std::size_t first = std::string_view::npos;
  for (std::string_view term : common::split_white_space(query)) {
    // npos is the largest size_t, so a term that is absent never wins the min.
    first = std::min(first, haystack.find(ascii_lowered(term)));
  }
  std::size_t start = 0;
  if (first != std::string_view::npos && first > kExcerptLeadIn) {
    // Example: a match at byte 1,000 starts the window at 744, moved down to a UTF-8 character
    // boundary. A match within the first 256 bytes starts at 0.
    start = common::floor_char_boundary(text, first - kExcerptLeadIn);
  }
  // The end is also moved down to a character boundary, so the kept slice may be a little shorter
  // than 1,024 bytes.
  const std::size_t end = common::floor_char_boundary(text, std::min(text.size(), start + kExcerptBytes));
  Excerpt out;
  out.truncated = true;
  if (start > 0) out.text += kEllipsis;
  out.text.append(text.substr(start, end - start));
  if (end < text.size()) out.text += kEllipsis;
  return out;
}

}  // namespace norvane::search::navigation
