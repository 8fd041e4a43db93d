// URLs and Git remotes from outside (agents' records, `git`, the online service): the URL parser
// and the project identity must never crash, and a parsed URL must serialize to a text that parses
// to the same URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common-api/project_id.h"
#include "common-api/whatwg_url.h"

using namespace norvane::common_api;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)project_id_from_remote(input);
  auto url = parse_url(input);
  if (!url) return 0;
  std::string href = url->serialize();
  auto again = parse_url(href);
  if (!again || again->serialize() != href) std::abort();
  return 0;
}
