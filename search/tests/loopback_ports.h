#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "async/unique_fd.h"

namespace norvane::search::testing {

// `count` (at least three) consecutive loopback ports that are free right now: TCP, UDP, TCP, as
// a Quickwit node takes the first three, then TCP ones for the program's other servers. The
// search starts at a place of the process's own, so parallel runs rarely meet.
inline std::uint16_t free_ports(int count = 3) {
  for (std::uint16_t base = static_cast<std::uint16_t>(20000 + (::getpid() * 7) % 30000);;
       base = static_cast<std::uint16_t>(base + count)) {
    bool free = true;
    for (int i = 0; i < count && free; ++i) {
      async::UniqueFd socket(::socket(AF_INET, (i == 1 ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0));
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(base + i));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      free = ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    if (free) return base;
  }
}

}  // namespace norvane::search::testing
