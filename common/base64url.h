#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norvane::common {

// The URL-safe base64 alphabet ("-" and "_") without padding, as JSON Web Tokens and PKCE use it.
std::string base64url_encode(std::string_view bytes);

// Nothing for a character outside the alphabet (padding included) or an impossible length.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace norvane::common
