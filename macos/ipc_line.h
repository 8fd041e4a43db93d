#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "common/result.h"

// Line framing between the service's processes: one UTF-8 text per line, ended by LF.
namespace norvane::macos {

// The longest line, its LF included. Only the reader checks it.
inline constexpr std::size_t kMaxLineBytes = 16'777'216;

// Reads the lines of one stream through one 8,192-byte buffer kept for all of them. A bad line
// ends the reading: the caller stops at the first failure.
class LineReader {
 public:
  // Whether bytes the end of input cuts off before an LF still count as a last line.
  enum class LastLine { refused, accepted };

  explicit LineReader(boost::asio::posix::stream_descriptor stream, LastLine last_line = LastLine::refused)
      : stream_(std::move(stream)), last_line_(last_line) {}

  // The next line without its LF (a CR before it stays), or none when the input ends at a line
  // boundary. Fails with "IPC message is too large" for a line past the limit or one the end of
  // input cuts off (unless accepted), "IPC message is not UTF-8", or the read failure.
  boost::asio::awaitable<Result<std::optional<std::string>>> read_line();

  boost::asio::posix::stream_descriptor& stream() { return stream_; }

 private:
  boost::asio::posix::stream_descriptor stream_;
  LastLine last_line_;
  std::array<char, 8192> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Writes `line` and one LF in full; a short write or write failure is the failure.
boost::asio::awaitable<Status> write_line(boost::asio::posix::stream_descriptor& stream, std::string line);

}  // namespace norvane::macos
