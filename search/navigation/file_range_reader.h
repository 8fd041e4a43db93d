#pragma once

#include <boost/asio/thread_pool.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "async/unique_fd.h"
#include "search/navigation/transcript_store.h"

namespace norvane::search::navigation {

inline constexpr std::size_t kFileReadBytes = 65'536;

// Reads [start, end) of an open file with positioned reads on a blocking pool, one buffer at a
// time, so a store never holds more of a file than one buffer. A file shorter than `end` simply
// ends early; the caller compares counts.
class FileRangeReader final : public TranscriptReader {
 public:
  FileRangeReader(std::shared_ptr<async::UniqueFd> file, boost::asio::thread_pool& pool, std::uint64_t start,
                  std::optional<std::uint64_t> end);

  boost::asio::awaitable<Result<std::string_view>> next() override;

 private:
  std::shared_ptr<async::UniqueFd> file_;
  boost::asio::thread_pool& pool_;
  std::uint64_t position_;
  std::optional<std::uint64_t> end_;
  std::shared_ptr<std::string> buffer_;
};

// Opens `path` for reading (no symlink followed at the last component, never blocking on a
// FIFO) and checks that it is a regular file.
Result<async::UniqueFd> open_transcript_file(const std::string& path);

}  // namespace norvane::search::navigation
