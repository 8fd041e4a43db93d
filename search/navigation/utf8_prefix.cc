#include "search/navigation/utf8_prefix.h"

#include <fmt/format.h>

#include <cstdint>

namespace norvane::search::navigation {

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII, eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      __builtin_memcpy(&word, p + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    const std::uint8_t b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t width;
    std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      width = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      width = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      width = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return Utf8Fault{i, 1};
    }
    for (std::size_t k = 1; k < width; ++k) {
      if (i + k >= n) return Utf8Fault{i, std::nullopt};
      const std::uint8_t c = p[i + k];
      const bool ok = k == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
      if (!ok) return Utf8Fault{i, k};
    }
    i += width;
  }
  return std::nullopt;
}

Error utf8_error(const Utf8Fault& fault) {
  if (!fault.length) return Error(fmt::format("incomplete utf-8 byte sequence from index {}", fault.valid_up_to));
  return Error(fmt::format("invalid utf-8 sequence of {} bytes from index {}", *fault.length, fault.valid_up_to));
}

}  // namespace norvane::search::navigation
