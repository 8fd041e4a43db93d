/*
 * Formats a line's BLAKE3 digest as the prefixed lowercase hex that project_message later strips.
 */
#include "common/parser/located.h"

#include "common/blake3_hasher.h"

namespace norvane::common::parser {

std::string line_digest(std::string_view line) {
  std::string digest;
  digest.reserve(kLineDigestPrefix.size() + kBlake3HexSize);
  digest.append(kLineDigestPrefix);
  append_hex(digest, blake3_digest(line));
  return digest;
}

}  // namespace norvane::common::parser
