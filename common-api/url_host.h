#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace norvane::common_api::url {

// The URL Standard's host parser followed by the host serializer: returns the serialized
// host (a lower-case ASCII domain, dotted IPv4, "[IPv6]", or for non-special schemes an
// opaque host). `input` is the raw, still percent-encoded host text of the URL.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace norvane::common_api::url
