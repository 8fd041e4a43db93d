#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "async/unique_fd.h"

namespace norvane::search {

// Idle keep-alive connections to one port on 127.0.0.1, shared by the copies of a client so that
// a request reuses the connection of the one before instead of connecting again.
//
// An idle connection is kept as a bare descriptor that no io_context owns: a request takes it and
// gives it to a socket of its own executor, and gives it back once the answer was read whole. So a
// connection made on one runtime is safely used on another, and the pool may outlive a runtime.
class LoopbackConnections {
 public:
  // More than the requests of all kinds a client keeps in flight need in the common case; beyond
  // it a finished connection is closed rather than kept.
  static constexpr std::size_t kMaxIdle = 8;

  explicit LoopbackConnections(std::uint16_t port) : port_(port) {}
  LoopbackConnections(const LoopbackConnections&) = delete;
  LoopbackConnections& operator=(const LoopbackConnections&) = delete;

  std::uint16_t port() const { return port_; }

  // The most recently kept connection that the server has not closed meanwhile, or an empty
  // descriptor. The server may still close it before the request arrives: a failure on it before
  // any byte of an answer is the caller's to retry on a new connection.
  async::UniqueFd take();
  // Keeps a connection whose last answer was read whole and left nothing unread.
  void give_back(async::UniqueFd connection);
  std::size_t idle() const;

 private:
  const std::uint16_t port_;
  mutable std::mutex mutex_;
  std::vector<async::UniqueFd> idle_;  // guarded by mutex_; the most recent last
};

}  // namespace norvane::search
