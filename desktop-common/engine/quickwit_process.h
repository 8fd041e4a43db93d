#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "common/error.h"
#include "common/json/value.h"
#include "common/json/writer.h"
#include "common/result.h"

namespace norvane::desktop {

// The Quickwit search engine run as a child of the worker: it owns a directory (locked through
// "helper.lock"), writes the node configuration, starts the node in the worker's process group,
// waits until it serves searches, and watches its memory.
class QuickwitProcess {
 public:
  static constexpr std::uint64_t kMemoryLimitBytes = 8ULL * 1024 * 1024 * 1024;
  static constexpr std::chrono::seconds kReadyTimeout{30};

  // Starts Quickwit and returns once it is ready: at most `ready_timeout` of waiting, every
  // readiness request included (tests shorten it).
  static boost::asio::awaitable<Result<QuickwitProcess>> start_in_worker_group_with_profile(
      std::filesystem::path executable, std::filesystem::path directory, std::uint16_t port, bool turbo,
      std::chrono::steady_clock::duration ready_timeout = kReadyTimeout);

  QuickwitProcess(QuickwitProcess&&) noexcept;
  QuickwitProcess& operator=(QuickwitProcess&&) noexcept;
  // Kills a Quickwit that still runs, then releases the lock.
  ~QuickwitProcess();

  // Fails once Quickwit has exited or was killed at its memory limit.
  Status require_running();
  Status require_memory_within_limit() const;
  // "http://127.0.0.1:{port}".
  std::string endpoint() const;
  // The child's process id, for diagnostics.
  int process_id() const;
  // Completes only with the error that Quickwit no longer runs, as soon as it has ended.
  boost::asio::awaitable<Error> wait();
  // Interrupts Quickwit and waits up to 30 seconds for it to exit with status 0.
  boost::asio::awaitable<Status> stop();

  struct State;

 private:
  explicit QuickwitProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The node configuration for a directory and REST port (normal or Turbo profile).
Result<common::json::Value> configuration(const std::filesystem::path& directory, std::uint16_t port, bool turbo);

// "local-" and the first 32 hex digits of the BLAKE3 digest of the directory path.
std::string node_id_for(const std::filesystem::path& directory);

// "quickwit.yaml" is written in the indented JSON form.
using common::json::pretty_json;

// Whether the cluster answer shows this node alone and ready.
Result<bool> node_is_ready(const common::json::Value& cluster, std::string_view node_id);

// Whether the readiness search answer shows a node that serves searches.
Result<bool> readiness_search_result(std::uint16_t status, std::string_view body);

}  // namespace norvane::desktop
