#include "search/loopback_connections.h"

#include <sys/socket.h>

#include <cerrno>

namespace norvane::search {

namespace {

// An idle connection is quiet: no bytes, no end of stream and no error waiting on it.
bool quiet(int fd) {
  char byte;
  const ssize_t read = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

}  // namespace

async::UniqueFd LoopbackConnections::take() {
  std::lock_guard lock(mutex_);
  while (!idle_.empty()) {
    async::UniqueFd connection = std::move(idle_.back());
    idle_.pop_back();
    if (quiet(connection.get())) return connection;
  }
  return {};
}

void LoopbackConnections::give_back(async::UniqueFd connection) {
  std::lock_guard lock(mutex_);
  if (idle_.size() < kMaxIdle) idle_.push_back(std::move(connection));
}

std::size_t LoopbackConnections::idle() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

}  // namespace norvane::search
