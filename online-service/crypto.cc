#include "online-service/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

#include "common/base64url.h"
#include "common/codec/codec.h"
#include "common/codec/text.h"

namespace norvane::online_service {

namespace codec = common::codec;

struct TokenPayload {
  std::string sub;
  std::string email;
  std::uint64_t exp = 0;
  std::uint64_t iat = 0;
  std::uint64_t gen = 0;
};

constexpr auto codec_schema(codec::Type<TokenPayload>) {
  using R = TokenPayload;
  return codec::record<R>("struct TokenPayload", codec::closed, codec::required("sub", &R::sub),
                          codec::required("email", &R::email), codec::required("exp", &R::exp),
                          codec::required("iat", &R::iat), codec::required("gen", &R::gen))
      .objects_only();
}

std::string sha256(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

std::string sha256_hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : sha256(bytes)) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

std::string hmac_sha256(std::string_view key, std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(bytes.data()),
       bytes.size(), digest, &length);
  return std::string(reinterpret_cast<char*>(digest), length);
}

std::string random_token(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    throw std::runtime_error("no random bytes");
  }
  return common::base64url_encode(raw);
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string sign_access_token(std::string_view key, const AccessClaims& claims) {
  TokenPayload payload{claims.user_id, claims.email, claims.expires, claims.issued, claims.generation};
  std::string signing_input = common::base64url_encode(R"({"alg":"HS256","typ":"JWT"})") + "." +
                              common::base64url_encode(codec::to_text(payload));
  return signing_input + "." + common::base64url_encode(hmac_sha256(key, signing_input));
}

std::optional<AccessClaims> verify_access_token(std::string_view key, std::string_view token) {
  auto last = token.rfind('.');
  auto first = token.find('.');
  if (first == std::string_view::npos || first == last) return std::nullopt;
  std::string_view signing_input = token.substr(0, last);
  auto signature = common::base64url_decode(token.substr(last + 1));
  if (!signature || !equal_in_constant_time(*signature, hmac_sha256(key, signing_input))) return std::nullopt;
  auto payload_text = common::base64url_decode(token.substr(first + 1, last - first - 1));
  if (!payload_text) return std::nullopt;
  auto payload = codec::read_text<TokenPayload>(*payload_text);
  if (!payload) return std::nullopt;
  return AccessClaims{payload->sub, payload->email, payload->iat, payload->exp, payload->gen};
}

}  // namespace norvane::online_service
