#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "desktop-common/desktop_error.h"

namespace norvane::desktop {

// The online service's origin in normalized form: scheme "://" host, then ":" and the port only
// when it is not the scheme's default, never a trailing slash. The same text prefixes every
// online request, names the stored refresh token and is the backup account's `api_origin`.
class ApiOrigin {
 public:
  // Accepts an absolute http or https URL without credentials, query, fragment or path; plain
  // http only for a host on this computer. Fails with `InvalidApiUrl`.
  static Result<ApiOrigin, DesktopError> parse(std::string_view text);

  const std::string& str() const { return text_; }

  friend bool operator==(const ApiOrigin&, const ApiOrigin&) = default;

 private:
  explicit ApiOrigin(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// The `InvalidApiUrl` error with `message`.
DesktopError invalid(std::string message);

// Whether a serialized URL host names this computer: "localhost", an IPv4 address whose first
// octet is 127, or "[::1]". Other names for the loopback address do not count.
bool is_this_computer(std::string_view serialized_host);

}  // namespace norvane::desktop
