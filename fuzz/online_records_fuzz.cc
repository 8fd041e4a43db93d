// The online service's answers read from any bytes: the readers must never crash, and a record
// they accept must write and read back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common-api/json_text.h"
#include "common-api/online_records.h"

using namespace norvane::common_api;

namespace {

template <typename R>
void check(std::string_view text) {
  auto record = read_json_text<R>(text);
  if (!record) return;
  std::string written = write_json_text(*record);
  auto again = read_json_text<R>(written);
  if (!again || write_json_text(*again) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check<CreateUploadResponse>(text);
  check<SearchMessagesResponse>(text);
  check<AuthConfigResponse>(text);
  return 0;
}
