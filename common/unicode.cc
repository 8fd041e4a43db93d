#include "common/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace norvane::common {
namespace {

// The length in bytes of the White_Space character that starts at `at`, or 0 when the
// character there is not white space.
std::size_t white_space_at(std::string_view text, std::size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return (lead == ' ' || (lead >= '\t' && lead <= '\r')) ? 1 : 0;
  // Every non-ASCII White_Space character lies below U+10000, so a 32-bit length suffices.
  const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size() - at, 4));
  const auto* s = reinterpret_cast<const uint8_t*>(text.data() + at);
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(s, i, length, c);
  return c >= 0 && u_isUWhiteSpace(c) ? static_cast<std::size_t>(i) : 0;
}

// The length in bytes of the White_Space character that ends at `end`, or 0.
std::size_t white_space_before(std::string_view text, std::size_t end) {
  const unsigned char last = static_cast<unsigned char>(text[end - 1]);
  if (last < 0x80) return (last == ' ' || (last >= '\t' && last <= '\r')) ? 1 : 0;
  const std::size_t window = std::min<std::size_t>(end, 4);
  const auto* s = reinterpret_cast<const uint8_t*>(text.data() + end - window);
  auto i = static_cast<int32_t>(window);
  UChar32 c;
  U8_PREV(s, 0, i, c);
  return c >= 0 && u_isUWhiteSpace(c) ? window - static_cast<std::size_t>(i) : 0;
}

// The length in bytes of the character (or lone ill-formed byte) that starts at `at`.
std::size_t char_length_at(std::string_view text, std::size_t at) {
  const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size() - at, 4));
  const auto* s = reinterpret_cast<const uint8_t*>(text.data() + at);
  int32_t i = 0;
  U8_FWD_1(s, i, length);
  return static_cast<std::size_t>(i);
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t n = white_space_at(text, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t n = white_space_before(text, end);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  std::size_t word_start = 0;
  while (at < text.size()) {
    if (const std::size_t n = white_space_at(text, at); n > 0) {
      if (at > word_start) words.push_back(text.substr(word_start, at - word_start));
      at += n;
      word_start = at;
    } else {
      at += char_length_at(text, at);
    }
  }
  if (at > word_start) words.push_back(text.substr(word_start, at - word_start));
  return words;
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::string_view word : split_white_space(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::string to_lower(std::string_view text) {
  std::string out;
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    out.assign(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  // ICU takes 32-bit lengths; longer texts go in pieces cut at character boundaries.
  constexpr std::size_t kMaxPiece = std::numeric_limits<int32_t>::max();
  while (!text.empty()) {
    std::size_t cut = text.size();
    if (cut > kMaxPiece) {
      cut = floor_char_boundary(text, kMaxPiece);
      if (cut == 0) cut = kMaxPiece;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(cut)),
                              sink, nullptr, status);
    // Only an allocation failure can stop ICU here; std::string would have thrown first.
    text.remove_prefix(cut);
  }
  return out;
}

bool is_char_boundary(std::string_view text, std::size_t offset) {
  if (offset == 0 || offset == text.size()) return true;
  return offset < text.size() && !U8_IS_TRAIL(static_cast<uint8_t>(text[offset]));
}

std::size_t floor_char_boundary(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  while (offset > 0 && U8_IS_TRAIL(static_cast<uint8_t>(text[offset]))) --offset;
  return offset;
}

std::string Utf8Error::message() const {
  if (error_length) {
    return "invalid utf-8 sequence of " + std::to_string(*error_length) + " bytes from index " +
           std::to_string(valid_up_to);
  }
  return "incomplete utf-8 byte sequence from index " + std::to_string(valid_up_to);
}

std::optional<Utf8Error> utf8_error(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The sequence length and the range of its second byte, which rules out overlong forms,
    // surrogates and values past U+10FFFF; later bytes are plain continuation bytes.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      if (lead == 0xe0) low = 0xa0;
      if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      if (lead == 0xf0) low = 0x90;
      if (lead == 0xf4) high = 0x8f;
    } else {
      return Utf8Error{i, 1};
    }
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k >= n) return Utf8Error{i, std::nullopt};
      const auto byte = static_cast<unsigned char>(text[i + k]);
      const bool fits = k == 1 ? (byte >= low && byte <= high) : (byte & 0xc0) == 0x80;
      if (!fits) return Utf8Error{i, static_cast<std::uint8_t>(k)};
    }
    i += length;
  }
  return std::nullopt;
}

std::optional<std::string> repair_utf8(std::string_view text) {
  std::optional<std::string> out;
  std::size_t copied = 0;  // bytes of `text` already in `out`
  std::size_t at = 0;
  while (at < text.size()) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    // A window of at most 4 bytes keeps ICU's 32-bit offsets safe on any length.
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size() - at, 4));
    const auto* s = reinterpret_cast<const uint8_t*>(text.data() + at);
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      if (!out) out.emplace().reserve(text.size() + 16);
      out->append(text.substr(copied, at - copied));
      out->append("\xEF\xBF\xBD");
      copied = at + static_cast<std::size_t>(i);
    }
    at += static_cast<std::size_t>(i);
  }
  if (out) out->append(text.substr(copied));
  return out;
}

std::string lossy_utf8(std::string_view bytes) {
  std::optional<std::string> repaired = repair_utf8(bytes);
  return repaired ? std::move(*repaired) : std::string(bytes);
}

}  // namespace norvane::common
