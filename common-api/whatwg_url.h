#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace norvane::common_api {

// A URL as the WHATWG URL Standard's basic URL parser produces it for an absolute URL (no base).
// Browsers, the online service and other machines parse remotes and origins this way, so results
// must agree with the Standard byte for byte rather than with RFC 3986. It follows the current
// Standard: "^" is encoded in paths, an ASCII domain is only lower-cased, and a space before "?"
// or "#" in an opaque path becomes "%20".
struct Url {
  std::string scheme;    // lower-cased, without ":"
  std::string username;  // percent-encoded
  std::string password;  // percent-encoded
  // The serialized host: a domain, dotted IPv4, "[IPv6]" or an opaque host. Empty for an
  // empty host ("file:///x", "foo:///x"); absent when the URL has no authority ("mailto:x").
  std::optional<std::string> host;
  // Absent when not given or when equal to the default port of a special scheme.
  std::optional<std::uint16_t> port;
  // Either an opaque path ("mailto:x" has "x") or a list of segments, each serialized with a
  // leading "/".
  bool has_opaque_path = false;
  std::string opaque_path;
  std::vector<std::string> path_segments;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // http, https, ws, wss, ftp and file.
  bool is_special() const;
  // The path as the Standard serializes it.
  std::string path() const;
  // The whole URL (the "href").
  std::string serialize() const;
};

// Parses `input` as an absolute URL. Fails with a short reason when the Standard's parser
// returns failure (including every relative reference, since there is no base) or when
// `input` is not valid UTF-8.
Result<Url> parse_url(std::string_view input);

// The default port of a special scheme, if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace norvane::common_api
