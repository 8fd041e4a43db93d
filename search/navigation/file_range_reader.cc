/*
 * Streams a byte range of a saved chat in buffers of up to 64 KiB, each filled by a pread on the
 * blocking thread pool. It also opens such files after checking that they are regular. next moves
 * position_ forward by what each read returned and yields a view into the shared buffer, which the
 * following call overwrites.
 */
#include "search/navigation/file_range_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "async/runtime.h"

namespace norvane::search::navigation {

FileRangeReader::FileRangeReader(std::shared_ptr<async::UniqueFd> file, boost::asio::thread_pool& pool,
                                 std::uint64_t start, std::optional<std::uint64_t> end)
    : file_(std::move(file)), pool_(pool), position_(start), end_(end), buffer_(std::make_shared<std::string>()) {}

boost::asio::awaitable<Result<std::string_view>> FileRangeReader::next() {
  std::size_t want = kFileReadBytes;
  if (end_) {
    // With an end, reaching it yields an empty view, which LineReader takes as the end. Without
    // one, the end of the file shows up as a read of 0 bytes.
    if (position_ >= *end_) co_return std::string_view();
    // Example: at position 100,000 with end 120,000 this asks for 20,000 bytes rather than 65,536.
    want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *end_ - position_));
  }
  // The work owns what it touches, so a dropped wait leaves nothing dangling.
  // A named task: g++ 12 destroys a temporary lambda of a co_await expression twice.
  auto work = [file = file_, buffer = buffer_, position = position_, want]() -> Result<std::size_t> {
        buffer->resize(want);
        while (true) {
          ssize_t got = ::pread(file->get(), buffer->data(), want, static_cast<off_t>(position));
          // A short read is returned as it is. Only EINTR makes the loop read again.
          if (got >= 0) return static_cast<std::size_t>(got);
          if (errno != EINTR) return fail(std::string("reading the saved chat failed: ") + std::strerror(errno));
        }
      };
  auto outcome = co_await async::spawn_blocking(pool_, std::move(work));
  if (!outcome.ok()) co_return Unexpected(outcome.error());
  Result<std::size_t>& got = outcome.value();
  if (!got) co_return Unexpected(std::move(got).error());
  position_ += *got;
  co_return std::string_view(buffer_->data(), *got);
}

Result<async::UniqueFd> open_transcript_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return fail(std::string("opening the saved chat failed: ") + std::strerror(errno));
  async::UniqueFd file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(std::string("opening the saved chat failed: ") + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail("the saved chat is not a regular file");
  return file;
}

}  // namespace norvane::search::navigation
