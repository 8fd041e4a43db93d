/*
 * Drains a child's non-blocking output pipe into a capped string, closing the descriptor once the
 * stream ends or a read fails.
 */
#include "async/detail/output_capture.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/os_error.h"

namespace norvane::async::detail {

Result<bool> OutputCapture::read_available(std::size_t limit) {
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      // Room left under the cap, never below zero: with limit 100 and size 90, a 50-byte read
      // keeps 10 and marks truncation.
      std::size_t keep = std::min<std::size_t>(n, limit - std::min(limit, data->size()));
      data->append(buffer, keep);
      if (keep < static_cast<std::size_t>(n)) *truncated = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    int error = n < 0 ? errno : 0;
    fd.reset();
    if (error != 0) return Unexpected(os_error(error));
    return false;
  }
}

}  // namespace norvane::async::detail
