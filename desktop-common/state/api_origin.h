#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "desktop-common/desktop_error.h"

namespace norvane::desktop {

// The online service's origin in normalized form: scheme "://" host, then ":" and the port only
// when it is not the scheme's default; never a trailing slash. It prefixes every request URL and
// names the account's service wherever the account is stored.
class ApiOrigin {
 public:
  // Applies the origin rules in order; the first broken rule gives `InvalidApiUrl`.
  static Result<ApiOrigin, DesktopError> parse(std::string_view text);

  const std::string& text() const { return text_; }
  // Whether the host is this computer (localhost, 127.0.0.0/8 or ::1).
  bool is_loopback() const { return loopback_; }

  friend bool operator==(const ApiOrigin&, const ApiOrigin&) = default;

 private:
  ApiOrigin(std::string text, bool loopback) : text_(std::move(text)), loopback_(loopback) {}
  std::string text_;
  bool loopback_ = false;
};

// `InvalidApiUrl` with one of the origin rules' messages.
DesktopError invalid(std::string message);

// Whether a serialized URL host names this computer: "localhost", an IPv4 address whose first
// octet is 127, or "[::1]".
bool is_loopback_host(std::string_view host);

}  // namespace norvane::desktop
