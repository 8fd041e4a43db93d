#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvane::online_service {

std::string sha256(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);
std::string hmac_sha256(std::string_view key, std::string_view bytes);
// `bytes` fresh random bytes in URL-safe base64.
std::string random_token(std::size_t bytes = 32);
bool equal_in_constant_time(std::string_view a, std::string_view b);

// The claims of the stand-in's access tokens (HS256 JSON Web Tokens).
struct AccessClaims {
  std::string user_id;
  std::string email;
  std::uint64_t issued = 0;     // "iat", seconds since 1970
  std::uint64_t expires = 0;    // "exp"
  std::uint64_t generation = 0; // tokens of an older generation were revoked
};

std::string sign_access_token(std::string_view key, const AccessClaims& claims);
// The claims of a token signed with `key`, or nothing.
std::optional<AccessClaims> verify_access_token(std::string_view key, std::string_view token);

}  // namespace norvane::online_service
