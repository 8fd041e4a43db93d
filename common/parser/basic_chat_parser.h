#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "common/parser/line_splitter.h"
#include "common/parser/located.h"
#include "common/parse_error.h"
#include "common/parser/source_kind.h"
#include "common/result.h"

namespace norvane::common::parser {

// The streaming parser of one agent's chat files. `Format` is that agent's record format:
//   using Record = ...;
//   static constexpr SourceKind kSource;
//   static Result<Record, ParseError> parse_record(std::uint64_t line, std::string_view bytes);
//   static bool kept_in_search(const Record&);     // the search filter
//   static void strip_search_media(Record&);       // applied to every record search mode keeps
// Bytes are pushed in chunks of any size; the records, their ranges and digests do not depend
// on where the chunks are cut. After an error the parser is spent.
template <typename Format>
class BasicChatParser {
 public:
  using FormatType = Format;
  using Record = typename Format::Record;
  using Records = std::vector<Located<Record>>;

  explicit BasicChatParser(ParseMode mode) : mode_(mode) {}

  SourceKind source() const { return Format::kSource; }
  ParseMode mode() const { return mode_; }

  // Parses every line that `chunk` completes; the error is the first bad line's.
  Result<void, ParseError> push(std::string_view chunk) {
    return splitter_.push(chunk, [this](const Line& line) { return parse_line(line); });
  }

  // Parses a last line without LF and gives the kept records (those not taken before). The
  // parser is spent afterwards; only its counts may still be read.
  Result<Records, ParseError> finish() {
    auto last = splitter_.finish([this](const Line& line) { return parse_line(line); });
    if (!last) return Unexpected(std::move(last).error());
    // A Claude Code file of blank lines is an empty chat; a Codex file never is, and a search
    // needs at least one record line.
    if (!splitter_.saw_content() &&
        (mode_ == ParseMode::search || Format::kSource == SourceKind::codex)) {
      return Unexpected(ParseError(ParseError::EmptyChat{}));
    }
    return std::move(records_);
  }

  // Like `finish`, except that a last line without LF that does not parse is taken as one still
  // being written, not as a fault: it is left out, as if the input ended before it. (A line that
  // parses is whole: a record's JSON never parses with its end cut off.)
  Result<Records, ParseError> finish_written() {
    auto last = splitter_.finish([this](const Line& line) -> Result<void, ParseError> {
      if (line.too_long) return parse_line(line);
      (void)parse_line(line);
      return {};
    });
    if (!last) return Unexpected(std::move(last).error());
    return finish();
  }

  // Hands over the records kept so far, leaving none, so a caller that works line by line holds
  // no records between lines.
  Records take_records() { return std::exchange(records_, {}); }

  std::uint64_t line_count() const { return splitter_.line_count(); }
  std::uint64_t byte_offset() const { return splitter_.byte_offset(); }

 private:
  Result<void, ParseError> parse_line(const Line& line) {
    if (line.too_long) return Unexpected(ParseError(ParseError::LineTooLong{line.number, kMaxLineBytes}));
    auto record = Format::parse_record(line.number, line.bytes);
    if (!record) return Unexpected(std::move(record).error());
    if (mode_ == ParseMode::search) {
      if (!Format::kept_in_search(*record)) return {};
      Format::strip_search_media(*record);
    }
    records_.push_back(Located<Record>{std::move(*record), line.number, line.byte_start,
                                       line.byte_start + line.bytes.size(), line_digest(line.bytes)});
    return {};
  }

  ParseMode mode_;
  LineSplitter splitter_;
  Records records_;
};

}  // namespace norvane::common::parser
