#pragma once

// A scratch directory for a test.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace norvane::testing {

// A new, empty directory of its own under the system's temporary directory (its canonical path,
// so tests may compare resolved paths), removed with all it holds when the object goes. Names
// never collide, so tests running in parallel do not meet.
class TemporaryDirectory {
 public:
  explicit TemporaryDirectory(const std::string& prefix = "norvane-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("could not create " + pattern);
    path_ = std::filesystem::canonical(pattern);
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace norvane::testing
