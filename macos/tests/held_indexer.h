#pragma once

// A real background indexer whose pass stays in discovery until it is stopped, so that no pass of
// its own touches the store while a test drives the run.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>

#include "macos/command_loop.h"

namespace norvane::macos::testing {

// `at_stop` runs on the indexer's thread when the stop comes, as a pass ending just then would.
inline IndexerStart held_indexer(std::function<void()> at_stop = [] {}) {
  return [at_stop](desktop::BackgroundIndexerConfig config) {
    config.discover = [at_stop](std::stop_token stop) -> Result<desktop::Discovery, desktop::DesktopError> {
      std::mutex mutex;
      std::condition_variable_any stopped;
      std::unique_lock lock(mutex);
      stopped.wait(lock, stop, [] { return false; });
      at_stop();
      return desktop::Discovery{};
    };
    return start_background_indexer(std::move(config));
  };
}

}  // namespace norvane::macos::testing
