#pragma once

#include <cstdint>
#include <mutex>

#include <boost/asio/awaitable.hpp>

#include "common/result.h"
#include "macos/services.h"

// The service worker: reads its bootstrap and the parent's requests on one descriptor, routes
// each request, and mirrors every store change to the parent as an update line on another.
namespace norvane::macos {

// What the request loop and the update writer share. The lock is held only for one routing or
// one snapshot copy, never across a wait, so an update's snapshot already holds the effect of
// every request up to its processed number.
struct Published {
  explicit Published(desktop::ApplicationStore s) : store(std::move(s)) {}
  std::mutex mutex;
  desktop::ApplicationStore store;
  std::uint64_t processed = 0;
};

// The worker's whole life over `input` and `output` (borrowed descriptors; the process uses 0 and
// 1), with the services `make` builds from the bootstrap. A failure after the bootstrap is also
// recorded in the diagnostic log.
boost::asio::awaitable<Status> run_worker(WorkerServicesFactory make, int input, int output);

}  // namespace norvane::macos
