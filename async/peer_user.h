#pragma once

#include <sys/types.h>

#include <functional>
#include <istream>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

// Who is on the other end of a loopback TCP connection, and who listens on a loopback port. The
// loopback interface is shared by every user of the machine, and TCP has no SO_PEERCRED; but the
// kernel knows the owner of every TCP socket, and its socket diagnostics (NETLINK_SOCK_DIAG) answer
// for one socket named by its addresses and ports, at the same cost however many sockets the
// machine has. So a server on the loopback interface can serve its own user alone, and a client
// can talk to its own user's server alone.
namespace norvane::async {

enum class SocketTable { ipv4, ipv6 };

// The owner of the socket whose local end is `local` and whose remote end is `remote`, from a
// table in the format of /proc/net/tcp or /proc/net/tcp6. Nothing when no such socket is listed,
// or only one its process has already closed: the kernel lists those as owned by root. The
// tables are read only when the kernel's socket diagnostics cannot be asked.
std::optional<uid_t> socket_owner(std::istream& table, SocketTable kind, const boost::asio::ip::tcp::endpoint& local,
                                  const boost::asio::ip::tcp::endpoint& remote);

// The owner of the socket at the other end of `connection`; nothing when it cannot be found.
std::optional<uid_t> peer_owner(const boost::asio::ip::tcp::socket& connection);

// Whether the other end of `connection` belongs to this process's effective user. A peer that
// cannot be identified does not.
bool is_own_user_peer(const boost::asio::ip::tcp::socket& connection);

// The owner of the socket listening at `server` (bound to that address or to every address of its
// family); nothing when none listens there or it cannot be found.
std::optional<uid_t> listener_owner(const boost::asio::ip::tcp::endpoint& server);

// Whether the socket listening at `server` belongs to this process's effective user; false when
// none can be found.
bool is_own_user_server(const boost::asio::ip::tcp::endpoint& server);

// Whether the socket listening on `port` of 127.0.0.1 belongs to another user: a program that this
// user cannot quit, where a port taken otherwise is most likely another run of ours.
bool held_by_another_user(std::uint16_t port);

// "port {port} on 127.0.0.1 is taken by another user's program", the one text for that case.
std::string taken_by_another_user(std::uint16_t port);

// Where a lookup that could not ask the kernel says so: once per process for each kind of
// failure, never per connection. Standard error unless set; set it before serving.
void set_owner_lookup_log(std::function<void(std::string_view)> log);

}  // namespace norvane::async
