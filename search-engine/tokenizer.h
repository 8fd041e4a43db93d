#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norvane::search_engine {

// Quickwit's "default" tokenizer: splits at every character that is not alphanumeric, drops
// tokens of 255 bytes or more, then lower-cases the rest (full Unicode mapping, character by
// character, no diacritic folding). `emit` is called with each token and the byte range it was
// cut from; returning false stops the walk.
constexpr std::size_t kMaxTokenBytes = 255;

template <typename Emit>
void tokenize(std::string_view text, Emit&& emit);

// Lower-cases one token (character by character, as the default tokenizer does) into `out`.
void lower_token(std::string_view token, std::string& out);

// Whether the code point counts as a word character (alphabetic or numeric).
bool is_word_char(char32_t c);

// Decodes the code point at `text[i]`, advancing `i`; malformed bytes decode as U+FFFD one byte at
// a time.
char32_t decode_utf8(std::string_view text, std::size_t& i);

// ASCII letters and digits, the common case, decided without decoding.
inline bool is_ascii_word_byte(unsigned char b) {
  return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

template <typename Emit>
void tokenize(std::string_view text, Emit&& emit) {
  std::string lowered;
  const std::size_t size = text.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  std::size_t i = 0;
  while (i < size) {
    const std::size_t start = i;
    if (byte(i) < 0x80) {
      ++i;
      if (!is_ascii_word_byte(byte(start))) continue;
    } else if (!is_word_char(decode_utf8(text, i))) {
      continue;
    }
    bool ascii = i - start == 1;
    std::size_t end = i;
    while (end < size) {
      if (byte(end) < 0x80) {
        if (!is_ascii_word_byte(byte(end))) break;
        ++end;
        continue;
      }
      std::size_t next = end;
      if (!is_word_char(decode_utf8(text, next))) break;
      end = next;
      ascii = false;
    }
    i = end;
    if (end - start >= kMaxTokenBytes) continue;
    if (ascii) {
      lowered.resize(end - start);
      for (std::size_t k = start; k < end; ++k) {
        unsigned char b = byte(k);
        lowered[k - start] = static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
      }
    } else {
      lower_token(text.substr(start, end - start), lowered);
    }
    if (!emit(std::string_view(lowered), start, end)) return;
  }
}

}  // namespace norvane::search_engine
