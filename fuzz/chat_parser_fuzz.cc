// A chat file of any bytes fed to the streaming chat parser and to the event reader: they must
// never crash, and their results (the records with their places and digests, the line count, the
// events, or the exact error) must not depend on where the input is cut into chunks. The first
// byte picks the agent and the mode, the next four seed the chunk sizes; the rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/codec/codec.h"
#include "common/codex/codex_record.h"
#include "common/json/writer.h"
#include "common/parser/agent_chat.h"

using namespace norvane::common;
using norvane::Result;
using parser::ChatParser;
using parser::ParseMode;
using parser::SourceKind;

namespace {

// Chunk sizes from 0 to 64 bytes, now and then a longer one.
struct Chunks {
  std::uint32_t state;
  std::size_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state % 8 == 0 ? state % 4096 : state % 65;
  }
};

void append_place(std::string& out, std::uint64_t line, std::uint64_t start, std::uint64_t end,
                  const std::string& hash) {
  out += std::to_string(line) + ' ' + std::to_string(start) + ' ' + std::to_string(end) + ' ' + hash + ' ';
}

// Everything the parser's result says, as text.
std::string describe(const ParseError& error, std::uint64_t) { return "error " + error.message(); }
std::string describe(const parser::ParsedChat& chat, std::uint64_t lines) {
  std::string out = "lines " + std::to_string(lines) + "\n";
  if (const auto* records = chat.codex()) {
    for (const auto& r : *records) {
      append_place(out, r.line, r.byte_start, r.byte_end, r.content_hash);
      out += json::to_string(codex::write_record(r.record)) + "\n";
    }
  } else {
    for (const auto& r : *chat.claude_code()) {
      append_place(out, r.line, r.byte_start, r.byte_end, r.content_hash);
      out += json::to_string(codec::write(r.record)) + "\n";
    }
  }
  return out;
}

// Appends the records of `part` to `all` (same source).
void append_records(parser::ParsedChat& all, parser::ParsedChat part) {
  if (auto* codex = std::get_if<parser::ParsedChat::kCodex>(&all.records)) {
    for (auto& r : std::get<parser::ParsedChat::kCodex>(part.records)) codex->push_back(std::move(r));
  } else {
    auto& claude = std::get<parser::ParsedChat::kClaudeCode>(all.records);
    for (auto& r : std::get<parser::ParsedChat::kClaudeCode>(part.records)) claude.push_back(std::move(r));
  }
}

std::string parse_whole(SourceKind source, ParseMode mode, std::string_view file) {
  ChatParser parser(source, mode);
  auto pushed = parser.push(file);
  if (!pushed) return describe(pushed.error(), parser.line_count());
  auto chat = parser.finish();
  if (!chat) return describe(chat.error(), parser.line_count());
  // Whatever is derived from the records must not crash either.
  (void)chat->into_search_messages();
  (void)chat->lineage();
  std::vector<parser::ChatEvent> events;
  (void)chat->events(parser.line_count(), events);
  return describe(*chat, parser.line_count());
}

// Memory read in chunks; `sizes` absent reads as much as asked.
class MemoryReader final : public parser::ByteReader {
 public:
  MemoryReader(std::string_view bytes, std::optional<Chunks> sizes) : bytes_(bytes), sizes_(sizes) {}
  Result<std::size_t> read(char* data, std::size_t size) override {
    if (sizes_) size = std::min(size, std::max<std::size_t>(1, sizes_->next()));
    size = std::min(size, bytes_.size());
    std::copy_n(bytes_.data(), size, data);
    bytes_.remove_prefix(size);
    return size;
  }

 private:
  std::string_view bytes_;
  std::optional<Chunks> sizes_;
};

struct ReadEvents {
  std::vector<parser::ChatEvent> events;
  std::string error;
  friend bool operator==(const ReadEvents&, const ReadEvents&) = default;
};

ReadEvents read_events(SourceKind source, std::string_view file, std::optional<Chunks> sizes) {
  parser::ChatReader reader(std::make_unique<MemoryReader>(file, sizes), source);
  ReadEvents out;
  for (;;) {
    auto event = reader.next_event();
    if (!event) {
      out.error = event.error().message();
      return out;
    }
    if (!*event) return out;
    out.events.push_back(std::move(**event));
  }
}

std::string parse_chunked(SourceKind source, ParseMode mode, std::string_view file, std::uint32_t seed) {
  ChatParser parser(source, mode);
  parser::ParsedChat taken = parser.take_records();
  Chunks sizes{seed | 1};
  std::size_t chunks = 0;
  while (!file.empty()) {
    std::size_t size = std::min(sizes.next(), file.size());
    auto pushed = parser.push(file.substr(0, size));
    if (!pushed) return describe(pushed.error(), parser.line_count());
    file.remove_prefix(size);
    if (++chunks % 3 == 0) append_records(taken, parser.take_records());
  }
  auto chat = parser.finish();
  if (!chat) return describe(chat.error(), parser.line_count());
  append_records(taken, std::move(*chat));
  return describe(taken, parser.line_count());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const SourceKind source = data[0] & 1 ? SourceKind::codex : SourceKind::claude_code;
  const ParseMode mode = data[0] & 2 ? ParseMode::search : ParseMode::reader;
  const std::uint32_t seed = data[1] | data[2] << 8 | data[3] << 16 | std::uint32_t(data[4]) << 24;
  std::string_view file(reinterpret_cast<const char*>(data) + 5, size - 5);
  if (parse_whole(source, mode, file) != parse_chunked(source, mode, file, seed)) std::abort();
  if (mode == ParseMode::reader &&
      !(read_events(source, file, std::nullopt) == read_events(source, file, Chunks{seed | 1}))) {
    std::abort();
  }
  return 0;
}
