#pragma once

#include <cstdint>

namespace norvane::desktop {

// A chat file's size and modification time taken at one moment. A file is read or hashed only
// between two equal observations; the store compares them with what indexing and backup recorded.
struct FileObservation {
  std::uint64_t size = 0;
  std::uint64_t modified_seconds = 0;
  std::uint32_t modified_nanos = 0;  // below 1,000,000,000
  friend bool operator==(const FileObservation&, const FileObservation&) = default;
};

}  // namespace norvane::desktop
