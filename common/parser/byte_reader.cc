#include "common/parser/byte_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/os_error.h"
#include "common/regular_file.h"

namespace norvane::common::parser {

Result<std::unique_ptr<FileByteReader>> FileByteReader::open(const std::string& path) {
  auto fd = open_regular_file(path);
  if (!fd) {
    const std::error_code& error = fd.error();
    const std::string reason = error.category() == std::generic_category() ? os_error_text(error.value()) : error.message();
    return fail("could not open " + path + ": " + reason);
  }
  return std::unique_ptr<FileByteReader>(new FileByteReader(*fd, path));
}

FileByteReader::~FileByteReader() { ::close(fd_); }

Result<std::size_t> FileByteReader::read(char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail("could not read " + path_ + ": " + os_error_text(errno));
  }
}

Result<bool> LineReader::read_line(std::string& line) {
  line.clear();
  for (;;) {
    if (begin_ < end_) {
      const char* start = buffer_.get() + begin_;
      const void* found = std::memchr(start, '\n', end_ - begin_);
      std::size_t take = found ? static_cast<const char*>(found) - start + 1 : end_ - begin_;
      // A line past the bound is cut one byte beyond it, which tells the caller it is too long.
      const std::size_t room = max_line_ + 1 - line.size();
      if (take > room) {
        take = room;
        found = nullptr;
      }
      line.append(start, take);
      begin_ += take;
      if (found || line.size() > max_line_) return true;
    }
    if (at_end_) return !line.empty();
    const std::size_t n = NORVANE_TRY(input_->read(buffer_.get(), kBufferSize));
    begin_ = 0;
    end_ = n;
    if (n == 0) at_end_ = true;
  }
}

}  // namespace norvane::common::parser
