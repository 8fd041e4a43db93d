#pragma once

#include <sys/types.h>

#include <boost/asio/ip/tcp.hpp>

#include <istream>
#include <optional>

#include "desktop-common/mcp_server/mcp_http.h"

// Who is on the other end of a loopback TCP connection. TCP has no SO_PEERCRED, but Linux shows
// every socket's owner in /proc/net/tcp, so the server can refuse another user's processes:
// they must not read this user's chat history.
namespace norvane::desktop::mcp {

// The owner of the socket at `peer` connected to `local`, from a /proc/net/tcp table; nothing
// when no such socket is listed.
std::optional<uid_t> socket_owner(std::istream& table, const boost::asio::ip::tcp::endpoint& peer,
                                  const boost::asio::ip::tcp::endpoint& local);

// Admits only peers owned by this process's effective user. A peer that cannot be identified
// is refused.
PeerCheck same_user_peers();

}  // namespace norvane::desktop::mcp
