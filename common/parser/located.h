#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norvane::common::parser {

// Which records a parse keeps: every record (reader), or only those that can become
// searchable messages or carry the chat's lineage, with their media stripped (search).
enum class ParseMode { reader, search };

// One kept record of a chat file with the place of its line.
template <typename Record>
struct Located {
  Record record;
  std::uint64_t line = 0;        // the line's number, counted from 1, empty lines included
  std::uint64_t byte_start = 0;  // first byte of the line, from the first byte pushed
  std::uint64_t byte_end = 0;    // end of the line without its terminator (half-open)
  std::string content_hash;      // "blake3:" + 64 hex digits of exactly those bytes
};

inline constexpr std::string_view kLineDigestPrefix = "blake3:";

// "blake3:" followed by the lowercase hexadecimal BLAKE3 digest of `line`. This digest names
// one line; it is not the chat file's content hash.
std::string line_digest(std::string_view line);

}  // namespace norvane::common::parser
