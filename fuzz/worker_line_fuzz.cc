// A line of the parent-worker protocol read from any bytes. Byte 0 picks the record (bootstrap,
// request or update); the reader must never crash, and a record it accepts must write and read
// back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "macos/protocol.h"

namespace {

template <typename T, typename Read>
void round_trip(std::string_view text, Read read) {
  auto record = read(text);
  if (!record) return;
  std::string written;
  if constexpr (std::is_void_v<decltype(append_json(written, *record))>) {
    append_json(written, *record);
  } else {
    // What was read from JSON text is UTF-8 throughout, so it can always be written.
    if (!append_json(written, *record)) std::abort();
  }
  auto again = read(written);
  if (!again || !(*again == *record)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace norvane::macos;
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      round_trip<WorkerBootstrap>(text, [](std::string_view t) { return read_worker_bootstrap(t); });
      break;
    case 1:
      round_trip<WorkerRequest>(text, [](std::string_view t) { return read_worker_request(t); });
      break;
    default:
      round_trip<WorkerUpdate>(text, [](std::string_view t) { return read_worker_update(t); });
  }
  return 0;
}
