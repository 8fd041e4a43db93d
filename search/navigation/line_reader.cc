/*
 * Hands out one line per call from a TranscriptReader's buffers. A line found whole in the current
 * buffer is returned as a view into that buffer. A line that spans buffers is copied into
 * gathered_, and the returned view points there. Either view lasts only until the next call, which
 * clears gathered_.
 */
#include "search/navigation/line_reader.h"

#include <algorithm>

namespace norvane::search::navigation {

boost::asio::awaitable<Result<std::optional<std::string_view>, NavigationError>> LineReader::line(std::size_t limit) {
  using Out = Result<std::optional<std::string_view>, NavigationError>;
  limit = std::min(limit, kMaxLineBytes);
  gathered_.clear();
  while (true) {
    if (chunk_.empty() && !ended_) {
      auto next = co_await reader_.next();
      if (!next) co_return Out(Unexpected(NavigationError(std::move(next).error())));
      chunk_ = *next;
      // An empty buffer marks the end. It is remembered so that next is not called again.
      ended_ = chunk_.empty();
    }
    if (ended_) {
      if (gathered_.empty()) co_return std::optional<std::string_view>();
      co_return std::optional<std::string_view>(gathered_);
    }
    const std::size_t newline = chunk_.find('\n');
    const std::size_t take = newline == std::string_view::npos ? chunk_.size() : newline + 1;
    // The limit counts the whole line including its "\n". Example: with a limit of 10, 7 gathered
    // bytes plus a 4-byte piece fail.
    if (gathered_.size() + take > limit) co_return Out(Unexpected(NavigationError::scan_limit()));
    if (newline != std::string_view::npos && gathered_.empty()) {
      std::string_view line = chunk_.substr(0, take);
      chunk_.remove_prefix(take);
      co_return std::optional<std::string_view>(line);
    }
    gathered_.append(chunk_.substr(0, take));
    chunk_.remove_prefix(take);
    if (newline != std::string_view::npos) co_return std::optional<std::string_view>(gathered_);
  }
}

}  // namespace norvane::search::navigation
