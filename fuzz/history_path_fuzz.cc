// History paths from any bytes: an accepted path's chunk path parses to the same address without
// a pointer, and the chunk path with the pointer put back parses to the address itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "search/navigation/address.h"

using norvane::search::navigation::Address;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto address = Address::parse(text);
  if (!address.ok()) return 0;
  const std::string base = address->base();
  // The chunk path writes the chat id in its escaped form, which can be longer than the path given.
  if (base.size() > norvane::search::navigation::kMaxPathBytes) return 0;
  auto again = Address::parse(base);
  if (!again.ok()) std::abort();
  Address without_pointer = *address;
  without_pointer.pointer.clear();
  if (!(*again == without_pointer)) std::abort();
  if (base.size() + 1 + address->pointer.size() <= norvane::search::navigation::kMaxPathBytes) {
    auto whole = Address::parse(base + "#" + address->pointer);
    if (!whole.ok() || !(*whole == *address)) std::abort();
  }
  return 0;
}
