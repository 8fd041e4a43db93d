#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace norvane::desktop::testing {

// A fresh directory, removed with everything in it when the object goes.
class TemporaryDirectory {
 public:
  // Under /tmp; or, `in_memory`, on a memory file system where one is mounted, for tests that
  // save a file many times and would otherwise wait on the disk for every flush.
  explicit TemporaryDirectory(bool in_memory = false) {
    std::error_code ec;
    std::string base = in_memory && std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/norvane-test-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TemporaryDirectory() {
    std::error_code ec;
    // Tests take permissions away from some entries; give them back so removal can proceed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace norvane::desktop::testing
