// The bounded JSON reader on any bytes: whatever it accepts, the common reader accepts too and
// reads to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json/reader.h"
#include "search/navigation/bounded_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto bounded = norvane::search::navigation::json_value::parse(text);
  if (!bounded) return 0;
  auto common = norvane::common::json::read(text);
  if (!common.ok() || !(*common == *bounded)) std::abort();
  return 0;
}
