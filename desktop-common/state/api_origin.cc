#include "desktop-common/state/api_origin.h"

#include "common-api/whatwg_url.h"

namespace norvane::desktop {

DesktopError invalid(std::string message) { return DesktopError::invalid_api_url(std::move(message)); }

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // The URL parser has already serialized IPv4 hosts in dotted decimal form.
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return false;
  }
  return dots == 3;
}

Result<ApiOrigin, DesktopError> ApiOrigin::parse(std::string_view text) {
  auto url = common_api::parse_url(text);
  if (!url) return Unexpected(invalid(url.error().message()));
  if ((url->scheme != "http" && url->scheme != "https") || !url->host || url->host->empty()) {
    return Unexpected(invalid("must be an absolute HTTP or HTTPS URL"));
  }
  if (!url->username.empty() || !url->password.empty() || url->query || url->fragment) {
    return Unexpected(invalid("must not contain credentials, a query, or a fragment"));
  }
  bool loopback = is_loopback_host(*url->host);
  if (url->scheme == "http" && !loopback) return Unexpected(invalid("must use HTTPS unless it points to this computer"));
  std::string path = url->path();
  if (!path.empty() && path != "/") return Unexpected(invalid("must not contain a path"));
  std::string origin = url->scheme + "://" + *url->host;
  if (url->port) origin += ":" + std::to_string(*url->port);
  while (origin.ends_with('/')) origin.pop_back();
  return ApiOrigin(std::move(origin), loopback);
}

}  // namespace norvane::desktop
