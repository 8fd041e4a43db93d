#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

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

// A "Name:   123 kB" line of a /proc/<pid>/status file, in kB; 0 when absent.
inline std::uint64_t status_kb(const std::filesystem::path& status, std::string_view name) {
  std::ifstream in(status);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(name)) return std::strtoull(line.c_str() + name.size(), nullptr, 10);
  }
  return 0;
}

// Peak resident memory of this process and its child processes (the engine), in MB.
inline double peak_rss_mb() {
  std::uint64_t kb = status_kb("/proc/self/status", "VmHWM:");
  const std::string parent = std::to_string(::getpid());
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::filesystem::path status = entry.path() / "status";
    if (std::to_string(status_kb(status, "PPid:")) == parent) kb += status_kb(status, "VmHWM:");
  }
  return static_cast<double>(kb) / 1024.0;
}

// The bytes of the regular files under `directory`.
inline std::uint64_t directory_bytes(const std::filesystem::path& directory) {
  std::uint64_t bytes = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory, ec)) {
    if (entry.is_regular_file(ec)) bytes += entry.file_size(ec);
  }
  return bytes;
}

}  // namespace norvane::bench
