/*
 * Checks a configured service URL with the WHATWG parser and rebuilds it as a bare origin string
 * from the parsed scheme, serialized host and port. is_ipv4 and is_this_computer decide when plain
 * http is allowed: only when the host is one of the loopback spellings they accept.
 */
#include "desktop-common/api_origin.h"

#include <cstddef>

#include "common-api/whatwg_url.h"

namespace norvane::desktop {

namespace {

// A serialized IPv4 host: four dot-separated decimal numbers. The URL parser has already turned
// every other IPv4 spelling into this form, and a domain never ends in a number.
bool is_ipv4(std::string_view host) {
  std::size_t parts = 0;
  std::size_t digits = 0;
  for (char c : host) {
    if (c == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      ++digits;
    } else {
      return false;
    }
  }
  return digits != 0 && parts == 3;
}

}  // namespace

DesktopError invalid(std::string message) { return DesktopError::invalid_api_url(std::move(message)); }

bool is_this_computer(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  return is_ipv4(host) && host.starts_with("127.");
}

Result<ApiOrigin, DesktopError> ApiOrigin::parse(std::string_view text) {
  auto parsed = common_api::parse_url(text);
  if (!parsed.ok()) return Unexpected(invalid(parsed.error().message()));
  const common_api::Url& url = *parsed;
  if ((url.scheme != "http" && url.scheme != "https") || !url.host || url.host->empty()) {
    return Unexpected(invalid("must be an absolute HTTP or HTTPS URL"));
  }
  if (!url.username.empty() || !url.password.empty() || url.query || url.fragment) {
    return Unexpected(invalid("must not contain credentials, a query, or a fragment"));
  }
  if (url.scheme == "http" && !is_this_computer(*url.host)) {
    return Unexpected(invalid("must use HTTPS unless it points to this computer"));
  }
  std::string path = url.path();
  if (!path.empty() && path != "/") return Unexpected(invalid("must not contain a path"));
  std::string origin = url.scheme + "://" + *url.host;
  if (url.port) origin += ":" + std::to_string(*url.port);
  return ApiOrigin(std::move(origin));
}

}  // namespace norvane::desktop
