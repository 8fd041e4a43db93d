// A Claude Code chat line of any bytes: parse_record must never crash, must give the same result
// twice, and a record it accepts must write back to the line's value and read again as the same
// record. The comparison that avoids writing must agree with writing and comparing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/claude/claude_code_record.h"
#include "common/codec/codec.h"
#include "common/json/reader.h"
#include "common/json/writer.h"

using namespace norvane::common;
using norvane::Result;

namespace {

std::string outcome(const Result<claude::ClaudeCodeRecord, ParseError>& record) {
  return record ? json::to_string(codec::write(*record)) : record.error().message();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto record = claude::parse_record(7, line);
  if (outcome(record) != outcome(claude::parse_record(7, line))) std::abort();

  auto value = json::read(line, json::kClaudeCodeLine);
  if (value) {
    if (auto read = codec::read<claude::ClaudeCodeRecord>(*value)) {
      if (codec::matches(*read, *value) != (codec::write(*read) == *value)) std::abort();
    }
  }
  if (!record) return 0;

  json::Value written = codec::write(*record);
  if (!value || !(written == *value)) std::abort();
  auto again = claude::parse_record(7, json::to_string(written));
  if (!again || !(codec::write(*again) == written)) std::abort();
  return 0;
}
