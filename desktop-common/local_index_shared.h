#pragma once

// The tables every copy of a `LocalIndex` shares; only the local index's own files use them.

#include <sys/stat.h>

#include <boost/asio/thread_pool.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "desktop-common/local_index.h"

namespace norvane::desktop {

// A catalog file as last parsed, known by what changes whenever the file is replaced.
struct CachedCatalog {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  DesktopState state;
};

struct LocalIndex::Shared {
  std::mutex guest_mutex;
  std::set<std::array<std::uint8_t, 16>> guest_imports;
  std::mutex verified_mutex;
  std::set<std::array<std::uint8_t, 16>> verified_owners;
  std::mutex freshness_mutex;
  std::map<std::array<std::uint8_t, 16>, IndexFreshness> freshness;
  std::mutex catalogs_mutex;
  std::map<std::filesystem::path, CachedCatalog> catalogs;
  std::uint64_t parses = 0;
  // Transcript reads block on the disk; they get threads of their own, started on first use.
  std::mutex transcript_pool_mutex;
  std::unique_ptr<boost::asio::thread_pool> transcript_pool;
};

}  // namespace norvane::desktop
