// The JSON reader on any bytes, in both key-order modes: it must never crash, and whatever it
// accepts must read back equal after being written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json/reader.h"
#include "common/json/writer.h"

using namespace norvane::common::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const ReadOptions& options : {kCodexLine, kClaudeCodeLine, kOwnRecord}) {
    auto value = read(text, options);
    if (!value.ok()) continue;
    std::string written = to_string(*value);
    auto again = read(written, options);
    if (!again.ok() || !(*again == *value)) std::abort();
  }
  return 0;
}
