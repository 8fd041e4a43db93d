#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Unicode text helpers over UTF-8, backed by ICU. Ill-formed UTF-8 never fails: a byte that
// does not start a well-formed sequence counts as one character that is not white space and
// is copied through unchanged.
namespace norvane::common {

// White space is the Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.

// `text` without the White_Space characters at either end; a view into `text`.
std::string_view trim_white_space(std::string_view text);

// Empty, or made only of White_Space characters.
bool is_blank(std::string_view text);

// The words of `text`: the pieces between runs of White_Space, without empty pieces. The
// views point into `text`.
std::vector<std::string_view> split_white_space(std::string_view text);

// The words of `text` joined by single spaces: no white space at either end and every run of
// it inside collapsed to one U+0020.
std::string collapse_white_space(std::string_view text);

// The full Unicode lowercase mapping (the root locale's, with the Final_Sigma context and
// no language-specific rules), so the result never depends on the machine's locale.
std::string to_lower(std::string_view text);

// Whether a byte offset falls between two UTF-8 sequences: 0, the end, or an offset whose
// byte is not a continuation byte. Offsets past the end are not boundaries.
bool is_char_boundary(std::string_view text, std::size_t offset);

// The largest character boundary at or below `offset` (the end when `offset` is past it):
// the cut for "at most `offset` bytes without splitting a character".
std::size_t floor_char_boundary(std::string_view text, std::size_t offset);

// Where UTF-8 stops being well-formed (stray continuation bytes, overlong forms, surrogates,
// values past U+10FFFF).
struct Utf8Error {
  std::size_t valid_up_to = 0;  // the bytes before it are well-formed
  // The length of the ill-formed sequence there, or none when the text ends inside a sequence
  // that could still be completed.
  std::optional<std::uint8_t> error_length;

  // "invalid utf-8 sequence of 1 bytes from index 5", "incomplete utf-8 byte sequence from index 5".
  std::string message() const;
  friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

// The first fault of `text` as UTF-8, or none when it is well-formed.
std::optional<Utf8Error> utf8_error(std::string_view text);
inline bool is_valid_utf8(std::string_view text) { return !utf8_error(text).has_value(); }
// `text` with each maximal ill-formed UTF-8 subsequence replaced by U+FFFD (the Unicode
// recommended practice), or none when `text` is already well-formed.
std::optional<std::string> repair_utf8(std::string_view text);

// `bytes` with each maximal ill-formed subsequence replaced by one U+FFFD; well-formed text comes
// back unchanged.
std::string lossy_utf8(std::string_view bytes);

}  // namespace norvane::common
