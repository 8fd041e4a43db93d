#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <blake3.h>

namespace norvane::common {

inline constexpr std::size_t kBlake3DigestSize = BLAKE3_OUT_LEN;
inline constexpr std::size_t kBlake3HexSize = 2 * kBlake3DigestSize;

using Blake3Digest = std::array<std::uint8_t, kBlake3DigestSize>;

// Streaming BLAKE3 (the unkeyed hash, 32-byte output). The state lives inline, so a hasher
// never allocates; it may be copied to fork a running hash.
class Blake3Hasher {
 public:
  Blake3Hasher() { blake3_hasher_init(&state_); }

  void update(const void* data, std::size_t size) { blake3_hasher_update(&state_, data, size); }
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  void update(std::span<const std::uint8_t> bytes) { update(bytes.data(), bytes.size()); }
  void update(std::span<const std::byte> bytes) { update(bytes.data(), bytes.size()); }
  // The eight big-endian bytes of `value`: how a length or index enters a framed hash.
  void update_u64_be(std::uint64_t value) {
    std::array<std::uint8_t, 8> bytes{};
    for (std::size_t i = 8; i-- > 0;) {
      bytes[i] = static_cast<std::uint8_t>(value & 0xff);
      value >>= 8;
    }
    update(bytes.data(), bytes.size());
  }

  // Finalizing does not consume the state: more input may follow, giving the digest of the
  // longer input.
  Blake3Digest finalize() const;
  // The digest as 64 lowercase hexadecimal digits.
  std::string hex_digest() const;

  // Back to the state of a new hasher, so one hasher can be reused line after line.
  void reset() { blake3_hasher_reset(&state_); }

 private:
  blake3_hasher state_;
};

// Appends the 64 lowercase hexadecimal digits of `digest` to `out`, so that a prefixed form
// ("blake3:" + digits) is built in one buffer.
void append_hex(std::string& out, const Blake3Digest& digest);
std::string to_hex(const Blake3Digest& digest);

// One-shot digests of a whole byte range.
Blake3Digest blake3_digest(std::string_view bytes);
std::string blake3_hex(std::string_view bytes);
std::string blake3_hex(std::span<const std::uint8_t> bytes);

}  // namespace norvane::common
