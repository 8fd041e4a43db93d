#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "async/unique_fd.h"

namespace norvane::search::testing {

// Three consecutive loopback ports (TCP, UDP, TCP), as a Quickwit node takes them, and one more
// (TCP) after them for a server beside the node, all free right now. They lie below the kernel's
// ephemeral ports (32768 and up by default), so no other program's outgoing connection takes one
// before the program under test binds it. The ports go in blocks of four, and the search starts
// at a block drawn from the process id: tests that run side by side have ids close together, and
// starting them a few ports apart had them walk into each other's blocks between a run's check and
// its engine's bind.
inline std::uint16_t free_ports() {
  constexpr int kCount = 4;
  constexpr int kFirst = 10000;
  constexpr int kBlocks = (32768 - kFirst) / kCount;  // every block lies below 32768
  // 2^32 over the golden ratio, and the product's high bits: close ids start far apart.
  const std::uint32_t spread = static_cast<std::uint32_t>(::getpid()) * 2654435761u;
  const auto start = static_cast<int>((std::uint64_t{spread} * kBlocks) >> 32);
  for (int step = 0;; ++step) {
    const auto base = static_cast<std::uint16_t>(kFirst + (start + step) % kBlocks * kCount);
    bool free = true;
    for (int i = 0; i < kCount && free; ++i) {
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
