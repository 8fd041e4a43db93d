#include "common-api/uuid.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace norvane::common_api {

Uuid Uuid::v5(const Uuid& name_space, std::string_view name) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool done = context != nullptr && EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1 &&
              EVP_DigestUpdate(context, name_space.bytes.data(), name_space.bytes.size()) == 1 &&
              EVP_DigestUpdate(context, name.data(), name.size()) == 1 &&
              EVP_DigestFinal_ex(context, digest, &digest_length) == 1;
  EVP_MD_CTX_free(context);
  // SHA-1 from the default provider fails only when OpenSSL itself is broken or out of memory.
  if (!done || digest_length < 16) std::abort();

  Uuid out;
  for (std::size_t i = 0; i < 16; ++i) out.bytes[i] = digest[i];
  out.bytes[6] = static_cast<std::uint8_t>((out.bytes[6] & 0x0F) | 0x50);
  out.bytes[8] = static_cast<std::uint8_t>((out.bytes[8] & 0x3F) | 0x80);
  return out;
}

std::string Uuid::to_string() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace norvane::common_api
