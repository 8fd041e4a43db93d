// A Codex chat line of any bytes: parse_record must never crash, must give the same result twice,
// and a record it accepts must write back to the line's value and read again as the same record.
// The comparison that avoids writing must agree with writing and comparing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/codex/codex_record.h"
#include "common/json/reader.h"
#include "common/json/writer.h"

using namespace norvane::common;
using norvane::Result;

namespace {

std::string outcome(const Result<codex::CodexRecord, ParseError>& record) {
  return record ? json::to_string(codex::write_record(*record)) : record.error().message();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto record = codex::parse_record(7, line);
  if (outcome(record) != outcome(codex::parse_record(7, line))) std::abort();

  auto value = json::read(line, json::kCodexLine);
  if (value) {
    codex::CodexRecord read;
    if (codex::read_record(*value, read)) {
      if (codex::record_matches(read, *value) != (codex::write_record(read) == *value)) std::abort();
    }
  }
  if (!record) return 0;

  json::Value written = codex::write_record(*record);
  if (!value || !(written == *value)) std::abort();
  auto again = codex::parse_record(7, json::to_string(written));
  if (!again || !(codex::write_record(*again) == written)) std::abort();
  return 0;
}
