#pragma once

// The tables every copy of a `LocalIndex` shares; only the local index's own files use them.

#include <sys/stat.h>

#include <boost/asio/thread_pool.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "async/mutex.h"
#include "desktop-common/local_index/local_index.h"
#include "desktop-common/state/catalog_file.h"

namespace norvane::desktop {

using CatalogChange = std::function<Result<bool>(DesktopState&)>;

// A catalog as this process knows it: the file as last read or written, plus the changes made
// since the last save. Those changes are applied to `state` and kept, so that when another
// writer replaced the file meanwhile they are applied again to what it wrote.
struct CachedCatalog {
  catalog_file::Identity file;
  bool current = false;                 // false: read the file again before use
  std::shared_ptr<DesktopState> state;  // shared with readers; copied before a change while shared
  std::vector<CatalogChange> pending;
  std::chrono::steady_clock::time_point last_save{};
};

struct LocalIndex::Shared {
  std::mutex guest_mutex;
  std::set<std::array<std::uint8_t, 16>> guest_imports;
  std::mutex verified_mutex;
  std::set<std::array<std::uint8_t, 16>> verified_owners;
  std::function<void()> on_search_failure;  // under `verified_mutex`
  std::mutex freshness_mutex;
  std::map<std::array<std::uint8_t, 16>, IndexFreshness> freshness;
  std::mutex catalogs_mutex;
  std::map<std::filesystem::path, CachedCatalog> catalogs;
  std::uint64_t parses = 0;
  // Held for the whole of an indexing pass, whichever index of the process it works on.
  async::PlainMutex passes;
  // Transcript reads block on the disk; they get threads of their own, started on first use.
  std::mutex transcript_pool_mutex;
  std::unique_ptr<boost::asio::thread_pool> transcript_pool;
};

}  // namespace norvane::desktop
