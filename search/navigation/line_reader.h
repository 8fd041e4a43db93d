#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "search/navigation/navigation_error.h"
#include "search/navigation/transcript_store.h"

namespace norvane::search::navigation {

inline constexpr std::size_t kMaxLineBytes = 16'777'216;

// Splits a transcript reader into lines. A line ending inside one buffer is handed out without a
// copy; only a line that spans buffers is gathered.
class LineReader {
 public:
  explicit LineReader(TranscriptReader& reader) : reader_(reader) {}

  // The next line with its "\n" (the last one may lack it), none at the end. A line longer than
  // min(limit, 16 MiB) fails with `ScanLimit`. The view stays valid until the next call.
  boost::asio::awaitable<Result<std::optional<std::string_view>, NavigationError>> line(std::size_t limit);

 private:
  TranscriptReader& reader_;
  std::string_view chunk_;  // what is left of the reader's last buffer
  std::string gathered_;
  bool ended_ = false;
};

}  // namespace norvane::search::navigation
