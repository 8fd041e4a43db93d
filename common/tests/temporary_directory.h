#pragma once

// A scratch directory for a test.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace norvane::testing {

// A new, empty directory of its own, removed with all it holds when the object goes. Names never
// collide, so tests running in parallel do not meet. The path is canonical, so tests may compare
// resolved paths.
class TemporaryDirectory {
 public:
  // `memory`: on a memory file system where one is mounted, for tests that save a file many
  // times and would otherwise wait on the disk for every flush.
  enum class Medium { disk, memory };

  explicit TemporaryDirectory(const std::string& prefix = "norvane-test", Medium medium = Medium::disk) {
    std::error_code ec;
    std::filesystem::path base = medium == Medium::memory && std::filesystem::is_directory("/dev/shm", ec)
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("could not create " + pattern);
    path_ = std::filesystem::canonical(pattern);
  }
  explicit TemporaryDirectory(Medium medium) : TemporaryDirectory("norvane-test", medium) {}
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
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

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace norvane::testing
