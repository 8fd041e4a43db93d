#include "async/peer_user.h"

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace norvane::async {
namespace {

using boost::asio::ip::tcp;

// An IPv4 address, or an IPv6 one that is an IPv4 address in its mapped form.
std::optional<boost::asio::ip::address_v4> as_v4(const boost::asio::ip::address& address) {
  if (address.is_v4()) return address.to_v4();
  if (address.to_v6().is_v4_mapped()) return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  return std::nullopt;
}

// An endpoint as the kernel's tables write it: each 32-bit word of the address as the machine
// holds it in memory, then the port, all in upper-case hexadecimal. An IPv4 address appears in
// the IPv6 table in its mapped form. Nothing when the table cannot hold the endpoint.
std::optional<std::string> table_endpoint(const tcp::endpoint& endpoint, SocketTable kind) {
  auto v4 = as_v4(endpoint.address());
  std::string out;
  auto append_words = [&](const unsigned char* bytes, std::size_t size) {
    for (std::size_t at = 0; at < size; at += 4) {
      std::uint32_t word;
      std::memcpy(&word, bytes + at, 4);
      out += fmt::format("{:08X}", word);
    }
  };
  if (kind == SocketTable::ipv4) {
    if (!v4) return std::nullopt;
    auto bytes = v4->to_bytes();
    append_words(bytes.data(), bytes.size());
  } else {
    auto v6 = v4 ? boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, *v4) : endpoint.address().to_v6();
    auto bytes = v6.to_bytes();
    append_words(bytes.data(), bytes.size());
  }
  out += fmt::format(":{:04X}", endpoint.port());
  return out;
}

// The next field of a table line, separated by spaces.
std::string_view next_field(std::string_view& line) {
  auto start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  auto end = line.find(' ');
  auto field = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return field;
}

template <typename T>
std::optional<T> decimal(std::string_view text) {
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<uid_t> owner_in(const char* path, SocketTable kind, const tcp::endpoint& peer, const tcp::endpoint& local) {
  std::ifstream table(path);
  if (!table) return std::nullopt;
  return socket_owner(table, kind, peer, local);
}

}  // namespace

std::optional<uid_t> socket_owner(std::istream& table, SocketTable kind, const tcp::endpoint& peer,
                                  const tcp::endpoint& local) {
  // The peer's own socket: its local end is our peer, its remote end is us.
  auto wanted_local = table_endpoint(peer, kind);
  auto wanted_remote = table_endpoint(local, kind);
  if (!wanted_local || !wanted_remote) return std::nullopt;
  std::string text;
  std::getline(table, text);  // the heading
  while (std::getline(table, text)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
    std::string_view line = text;
    next_field(line);
    if (next_field(line) != *wanted_local || next_field(line) != *wanted_remote) continue;
    for (int skipped = 0; skipped < 4; ++skipped) next_field(line);
    auto uid = decimal<uid_t>(next_field(line));
    next_field(line);
    auto inode = decimal<unsigned long>(next_field(line));
    // A socket its process has closed has no inode, and its owner reads as root.
    if (uid && inode && *inode != 0) return uid;
  }
  return std::nullopt;
}

std::optional<uid_t> peer_owner(const tcp::socket& connection) {
  boost::system::error_code error;
  auto peer = connection.remote_endpoint(error);
  if (error) return std::nullopt;
  auto local = connection.local_endpoint(error);
  if (error) return std::nullopt;
  // A client's socket is in the IPv4 table, unless it is an IPv6 socket, which may reach an IPv4
  // server through the mapped address.
  if (as_v4(peer.address()) && as_v4(local.address())) {
    if (auto owner = owner_in("/proc/net/tcp", SocketTable::ipv4, peer, local)) return owner;
  }
  return owner_in("/proc/net/tcp6", SocketTable::ipv6, peer, local);
}

bool is_own_user_peer(const tcp::socket& connection) {
  auto owner = peer_owner(connection);
  return owner && *owner == ::geteuid();
}

}  // namespace norvane::async
