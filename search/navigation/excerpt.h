#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norvane::search::navigation {

inline constexpr std::size_t kExcerptBytes = 1'024;
inline constexpr std::size_t kExcerptLeadIn = 256;

struct Excerpt {
  std::string text;
  bool truncated = false;

  friend bool operator==(const Excerpt&, const Excerpt&) = default;
};

// At most 1,024 bytes of `text` around the first match of a query term (matched in ASCII case
// only, so byte positions hold), with "…" where the text was cut.
Excerpt excerpt(std::string_view text, std::string_view query);

}  // namespace norvane::search::navigation
