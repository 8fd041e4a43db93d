#include "desktop-common/mcp_server/peer_user.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

namespace norvane::desktop::mcp {
namespace {

// An IPv4 endpoint as /proc/net/tcp writes it: the address as one 32-bit word in host byte
// order, the port in network order, both in upper-case hexadecimal.
std::string proc_endpoint(const boost::asio::ip::tcp::endpoint& endpoint) {
  std::uint32_t address = endpoint.address().to_v4().to_uint();
  std::uint32_t stored = __builtin_bswap32(address);  // the in-memory (network order) word read little-endian
  return fmt::format("{:08X}:{:04X}", stored, endpoint.port());
}

}  // namespace

std::optional<uid_t> socket_owner(std::istream& table, const boost::asio::ip::tcp::endpoint& peer,
                                  const boost::asio::ip::tcp::endpoint& local) {
  if (!peer.address().is_v4() || !local.address().is_v4()) return std::nullopt;
  std::string wanted_local = proc_endpoint(peer);
  std::string wanted_remote = proc_endpoint(local);
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local_address, remote_address, state, queues, timer, retransmits;
    long uid = -1;
    fields >> slot >> local_address >> remote_address >> state >> queues >> timer >> retransmits >> uid;
    if (!fields || uid < 0) continue;
    if (local_address == wanted_local && remote_address == wanted_remote) return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

PeerCheck same_user_peers() {
  return [](const boost::asio::ip::tcp::socket& socket) {
    boost::system::error_code ec;
    auto peer = socket.remote_endpoint(ec);
    if (ec) return false;
    auto local = socket.local_endpoint(ec);
    if (ec) return false;
    std::ifstream table("/proc/net/tcp");
    auto owner = socket_owner(table, peer, local);
    return owner && *owner == ::geteuid();
  };
}

}  // namespace norvane::desktop::mcp
