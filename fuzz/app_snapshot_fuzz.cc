// The program's own snapshot record read from any bytes: the reader must never crash, and a
// snapshot it accepts must write and read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop-common/store/app_snapshot.h"

using namespace norvane::desktop;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto snapshot = read_app_snapshot_text(text);
  if (!snapshot) return 0;
  auto written = write_snapshot(*snapshot);
  if (!written) std::abort();
  auto again = read_app_snapshot_text(*written);
  if (!again || !(*again == *snapshot)) std::abort();
  return 0;
}
