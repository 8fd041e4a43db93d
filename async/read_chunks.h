#pragma once

#include <cerrno>
#include <span>
#include <string_view>

#include <unistd.h>

namespace norvane::async {

// Reads `fd` from its offset to the end through `buffer`, handing each chunk to `on_chunk`, and
// retries interrupted reads. Returns 0 at the end, or the errno of the read that failed.
template <typename OnChunk>
int read_chunks(int fd, std::span<char> buffer, OnChunk&& on_chunk) {
  for (;;) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    on_chunk(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
}

}  // namespace norvane::async
