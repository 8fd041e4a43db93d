#include "macos/ipc_line.h"

#include <algorithm>
#include <cstring>

#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "common/os_error.h"
#include "common/unicode.h"

namespace norvane::macos {
namespace {

Error stream_error(const boost::system::error_code& ec) {
  if (ec.category() == boost::system::system_category()) return os_error(ec.value());
  return Error(ec.message());
}

Error too_large() { return Error("IPC message is too large"); }

}  // namespace

boost::asio::awaitable<Result<std::optional<std::string>>> LineReader::read_line() {
  std::string line;
  bool read_any = false;
  for (;;) {
    if (begin_ == end_) {
      boost::system::error_code ec;
      std::size_t n = co_await stream_.async_read_some(boost::asio::buffer(buffer_),
                                                       boost::asio::redirect_error(boost::asio::use_awaitable, ec));
      if (ec == boost::asio::error::eof || (!ec && n == 0)) {
        // A line the end cuts off before its LF is not a line.
        if (!read_any) co_return std::optional<std::string>();
        if (last_line_ == LastLine::refused) co_return Unexpected(too_large());
        break;
      }
      if (ec) co_return Unexpected(stream_error(ec));
      begin_ = 0;
      end_ = n;
    }
    read_any = true;
    const char* first = buffer_.data() + begin_;
    const char* last = buffer_.data() + end_;
    const char* lf = std::find(first, last, '\n');
    if (lf == last) {
      line.append(first, last);
      begin_ = end_;
      // Whatever comes next, an LF or the end, the line is past the limit.
      if (line.size() >= kMaxLineBytes) co_return Unexpected(too_large());
      continue;
    }
    if (line.size() + static_cast<std::size_t>(lf - first) + 1 > kMaxLineBytes) co_return Unexpected(too_large());
    line.append(first, lf);
    begin_ += static_cast<std::size_t>(lf - first) + 1;
    break;
  }
  if (auto bad = common::utf8_error(line)) {
    co_return Unexpected(Error("IPC message is not UTF-8", Error(bad->message())));
  }
  co_return std::optional<std::string>(std::move(line));
}

boost::asio::awaitable<Status> write_line(boost::asio::posix::stream_descriptor& stream, std::string line) {
  line.push_back('\n');
  boost::system::error_code ec;
  co_await boost::asio::async_write(stream, boost::asio::buffer(line),
                                    boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  if (ec) co_return Unexpected(stream_error(ec));
  co_return Status();
}

}  // namespace norvane::macos
