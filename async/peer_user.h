#pragma once

#include <sys/types.h>

#include <istream>
#include <optional>

#include <boost/asio/ip/tcp.hpp>

// Who is on the other end of a loopback TCP connection. The loopback interface is shared by
// every user of the machine, and TCP has no SO_PEERCRED; but Linux lists every TCP socket with
// its owner in /proc/net/tcp (IPv4 sockets) and /proc/net/tcp6 (IPv6 sockets, including those
// that reach an IPv4 address in its IPv4-mapped form), so a server on the loopback interface
// can serve its own user alone.
namespace norvane::async {

enum class SocketTable { ipv4, ipv6 };

// The owner of the socket at `peer` connected to `local`, from a table in the format of
// /proc/net/tcp or /proc/net/tcp6. Nothing when no such socket is listed, or only one its
// process has already closed: the kernel lists those as owned by root.
std::optional<uid_t> socket_owner(std::istream& table, SocketTable kind, const boost::asio::ip::tcp::endpoint& peer,
                                  const boost::asio::ip::tcp::endpoint& local);

// The owner of the socket at the other end of `connection`, looked up in both of the kernel's
// tables; nothing when it cannot be found.
std::optional<uid_t> peer_owner(const boost::asio::ip::tcp::socket& connection);

// Whether the other end of `connection` belongs to this process's effective user. A peer that
// cannot be identified does not.
bool is_own_user_peer(const boost::asio::ip::tcp::socket& connection);

}  // namespace norvane::async
