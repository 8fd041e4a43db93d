// The search engine's query parser on any text (queries come from its REST clients): it must never
// crash or recurse without bound; a refused query is the client's error (400), and an accepted one
// parses the same way twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "search-engine/query.h"

using namespace norvane::search_engine;

namespace {

bool same(const QueryNode& a, const QueryNode& b) {
  if (a.kind != b.kind || a.field != b.field || a.value != b.value || a.quoted != b.quoted || a.prefix != b.prefix ||
      a.children.size() != b.children.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.children.size(); ++i) {
    if (!same(a.children[i], b.children[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = parse_query(text);
  auto second = parse_query(text);
  if (first.ok() != second.ok()) std::abort();
  if (!first.ok()) {
    if (first.error().status != 400 || first.error().message.empty()) std::abort();
    return 0;
  }
  if (!same(*first, *second)) std::abort();
  return 0;
}
