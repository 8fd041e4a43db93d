#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace norvane::bench {

// Bytes this process has read so far (any file, socket or pipe), from /proc/self/io.
inline std::uint64_t read_bytes() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

}  // namespace norvane::bench
