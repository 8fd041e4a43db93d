// The interface's command line read from any bytes: the reader must never crash, and an action it
// accepts must write and read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "macos/ui_action.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto action = norvane::macos::read_ui_action(text);
  if (!action) return 0;
  std::string written = norvane::macos::to_json(*action);
  auto again = norvane::macos::read_ui_action(written);
  if (!again || !(*again == *action)) std::abort();
  return 0;
}
