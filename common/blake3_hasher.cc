#include "common/blake3_hasher.h"

namespace norvane::common {

Blake3Digest Blake3Hasher::finalize() const {
  Blake3Digest digest;
  blake3_hasher_finalize(&state_, digest.data(), digest.size());
  return digest;
}

std::string Blake3Hasher::hex_digest() const { return to_hex(finalize()); }

void append_hex(std::string& out, const Blake3Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::size_t start = out.size();
  out.resize(start + kBlake3HexSize);
  char* p = out.data() + start;
  for (std::uint8_t byte : digest) {
    *p++ = kDigits[byte >> 4];
    *p++ = kDigits[byte & 0x0f];
  }
}

std::string to_hex(const Blake3Digest& digest) {
  std::string out;
  append_hex(out, digest);
  return out;
}

Blake3Digest blake3_digest(std::string_view bytes) {
  Blake3Hasher hasher;
  hasher.update(bytes);
  return hasher.finalize();
}

std::string blake3_hex(std::string_view bytes) { return to_hex(blake3_digest(bytes)); }

std::string blake3_hex(std::span<const std::uint8_t> bytes) {
  Blake3Hasher hasher;
  hasher.update(bytes);
  return hasher.hex_digest();
}

}  // namespace norvane::common
