#pragma once

#include <cstddef>
#include <string>

#include "async/unique_fd.h"
#include "common/result.h"

namespace norvane::async::detail {

// One piped output stream of a child, read without blocking into `data`: at most `limit` bytes
// are kept, the rest is read and dropped so the child never blocks on a full pipe.
struct OutputCapture {
  UniqueFd fd;  // non-blocking; closed once the stream has ended or failed
  std::string* data = nullptr;
  bool* truncated = nullptr;

  // Reads what is available: true while the stream may bring more, false once it has ended.
  // A failed read is the system's reason, never taken for the end, since output cut short could
  // be read as a complete answer.
  Result<bool> read_available(std::size_t limit);
};

}  // namespace norvane::async::detail
