#include "common-api/project_id.h"

#include <string>

#include "common-api/identifiers.h"
#include "common-api/whatwg_url.h"
#include "common/unicode.h"

namespace norvane::common_api {
namespace {

using common::trim_white_space;

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An ASCII letter, then letters, digits, "+", "-" or ".".
bool is_scheme(std::string_view text) {
  if (text.empty() || !is_ascii_alpha(text[0])) return false;
  for (char c : text) {
    if (!is_ascii_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// A remote kept as written may still carry a password or token ("user:token@host/...",
// "foo://user:token@/..."). The identity is stored and sent to the online service, so
// credentials before the host are dropped: the text up to the last "@" of the authority,
// when that part holds a ":".
std::string without_credentials(std::string_view text) {
  std::size_t start = 0;
  std::size_t separator = text.find("://");
  if (separator != std::string_view::npos && is_scheme(text.substr(0, separator))) start = separator + 3;
  std::size_t end = text.find('/', start);
  std::string_view authority = text.substr(start, end == std::string_view::npos ? end : end - start);
  std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos || authority.substr(0, at).find(':') == std::string_view::npos) {
    return std::string(text);
  }
  return std::string(text.substr(0, start)) + std::string(text.substr(start + at + 1));
}

std::string_view strip_suffixes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  while (text.ends_with(".git")) text.remove_suffix(4);
  return text;
}

std::string key_from_url(const Url& url) {
  std::string key = *url.host;
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (url.port) key += ":" + std::to_string(*url.port);
  key += url.path();
  return key;
}

// user "@" host ":" path, as scp and Git accept it.
std::string key_from_scp_like(std::string_view remote) {
  std::size_t colon = remote.find(':');
  if (colon == std::string_view::npos) return without_credentials(remote);
  std::string_view before = remote.substr(0, colon);
  std::string_view after = remote.substr(colon + 1);
  std::size_t at = before.rfind('@');
  if (at == std::string_view::npos || after.find(':') != std::string_view::npos) {
    return without_credentials(remote);
  }
  return std::string(before.substr(at + 1)) + "/" + std::string(after);
}

}  // namespace

Result<ProjectId, InvalidProjectId> ProjectId::from_str(std::string_view text) {
  if (trim_white_space(text).size() != text.size() || text.empty() || contains_control_character(text)) {
    return Unexpected(InvalidProjectId{});
  }
  return ProjectId(std::string(text));
}

Result<ProjectId, InvalidProjectId> project_id_from_remote(std::string_view remote) {
  std::string_view trimmed = strip_suffixes(trim_white_space(remote));
  std::string key;
  if (auto url = parse_url(trimmed); url.ok()) {
    // An empty host ("file:///srv/x") counts as no host.
    key = (url->host && !url->host->empty()) ? key_from_url(*url) : without_credentials(trimmed);
  } else {
    key = key_from_scp_like(trimmed);
  }
  return ProjectId::from_str("repository-v2:" + key);
}

bool is_legacy_repository(const ProjectId& id) { return id.str().starts_with("repository:"); }

}  // namespace norvane::common_api
