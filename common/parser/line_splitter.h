#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace norvane::common::parser {

// The longest line read from a chat file, its line feed included. Real records stay far below
// it; a longer line is refused without being held in memory.
inline constexpr std::uint64_t kMaxLineBytes = std::uint64_t{64} << 20;

// One non-empty line of a JSON Lines file, its terminator removed.
struct Line {
  std::uint64_t number = 0;      // counted from 1, empty lines included
  std::uint64_t byte_start = 0;  // offset of its first byte from the first byte pushed
  std::string_view bytes;        // without the LF and the one CR before it; never empty unless too long
  // Longer than the splitter's bound: handed out, without bytes, as soon as the bound is passed.
  bool too_long = false;
};

// Cuts bytes pushed in chunks of any size into lines. A line ends at LF and loses one CR before
// the LF; a line empty after that is counted and skipped. Only the line that has begun but not
// ended is kept, and only up to the bound: a longer line is handed out as too long the moment it
// passes the bound, and the rest of it, up to its LF, is passed over unkept. Lines wholly inside
// a chunk are handed out without copying.
class LineSplitter {
 public:
  // `max_line`: the most bytes a line may hold, its terminator included.
  explicit LineSplitter(std::uint64_t max_line = kMaxLineBytes) : max_line_(max_line) {}

  // Calls `on_line(const Line&)` for each non-empty line that `chunk` completes and stops at the
  // first result that is not ok, returning it; the rest of the chunk is then not looked at.
  template <typename OnLine>
  auto push(std::string_view chunk, OnLine&& on_line) -> decltype(on_line(Line{})) {
    while (!chunk.empty()) {
      const void* found = std::memchr(chunk.data(), '\n', chunk.size());
      const std::size_t length = found ? static_cast<const char*>(found) - chunk.data() + 1 : chunk.size();
      if (skipping_) {
        skipped_ += length;
        chunk.remove_prefix(length);
        if (found) end_skip();
        continue;
      }
      if (pending_.size() + length > max_line_) {
        skipped_ = pending_.size() + length;
        std::string().swap(pending_);
        chunk.remove_prefix(length);
        auto result = take_too_long(on_line);
        if (found) end_skip();
        if (!result) return result;
        continue;
      }
      if (found == nullptr) {
        pending_.append(chunk);
        break;
      }
      std::string_view raw = chunk.substr(0, length);
      chunk.remove_prefix(length);
      if (!pending_.empty()) {
        pending_.append(raw);
        raw = pending_;
      }
      auto result = take_line(raw, on_line);
      pending_.clear();
      if (!result) return result;
    }
    return {};
  }

  // Ends the input: the bytes after the last LF, if any, are the last line.
  template <typename OnLine>
  auto finish(OnLine&& on_line) -> decltype(on_line(Line{})) {
    if (skipping_) end_skip();
    if (pending_.empty()) return {};
    auto result = take_line(std::string_view(pending_), on_line);
    pending_.clear();
    return result;
  }

  // Lines seen so far, empty ones included.
  std::uint64_t line_count() const { return line_count_; }
  // Bytes of the complete lines seen so far, terminators included.
  std::uint64_t byte_offset() const { return byte_offset_; }
  // Whether a line that is not empty after terminator removal has been seen.
  bool saw_content() const { return saw_content_; }

 private:
  template <typename OnLine>
  auto take_line(std::string_view raw, OnLine& on_line) -> decltype(on_line(Line{})) {
    Line line;
    line.number = ++line_count_;
    line.byte_start = byte_offset_;
    byte_offset_ += raw.size();
    if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (raw.empty()) return {};
    saw_content_ = true;
    line.bytes = raw;
    return on_line(line);
  }

  // The line that passed the bound, handed out as soon as it did; its bytes are counted on.
  template <typename OnLine>
  auto take_too_long(OnLine& on_line) -> decltype(on_line(Line{})) {
    skipping_ = true;
    saw_content_ = true;
    Line line;
    line.number = ++line_count_;
    line.byte_start = byte_offset_;
    line.too_long = true;
    return on_line(line);
  }

  void end_skip() {
    byte_offset_ += skipped_;
    skipped_ = 0;
    skipping_ = false;
  }

  std::uint64_t max_line_;
  std::string pending_;
  bool skipping_ = false;
  std::uint64_t skipped_ = 0;  // bytes of the too-long line so far
  std::uint64_t line_count_ = 0;
  std::uint64_t byte_offset_ = 0;
  bool saw_content_ = false;
};

}  // namespace norvane::common::parser
