#pragma once

#include <cerrno>
#include <span>
#include <string_view>
#include <type_traits>

#include <unistd.h>

namespace norvane::async {

// Reads `fd` from its offset to the end through `buffer`, handing each chunk to `on_chunk`, and
// retries interrupted reads. Returns 0 at the end, or the errno of the read that failed. An
// `on_chunk` that returns a bool ends the reading early (returning 0) by returning false.
template <typename OnChunk>
int read_chunks(int fd, std::span<char> buffer, OnChunk&& on_chunk) {
  for (;;) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
    if constexpr (std::is_same_v<std::invoke_result_t<OnChunk&, std::string_view>, bool>) {
      if (!on_chunk(chunk)) return 0;
    } else {
      on_chunk(chunk);
    }
  }
}

}  // namespace norvane::async
