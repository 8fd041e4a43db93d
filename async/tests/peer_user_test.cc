#include "async/peer_user.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>

#include <boost/asio/io_context.hpp>

namespace norvane::async {
namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

constexpr std::string_view kIpv4Table =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:4535 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 11 1\n"
    "   1: 0100007F:C350 0100007F:4535 01 00000000:00000000 00:00000000 00000000 65534        0 12 1\n"
    "   2: 0100007F:4535 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000        0 13 1\n"
    "   3: 0100007F:C351 0100007F:4535 06 00000000:00000000 03:00001770 00000000     0        0 0 3\n"
    "   4: 0100007F:C352 0100007F:4535 06 00000000:00000000 03:00001770 00000000     0        0 0 3\n"
    "   5: 0100007F:C352 0100007F:4535 01 00000000:00000000 00:00000000 00000000  1000        0 14 1\n";

constexpr std::string_view kIpv6Table =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0000000000000000FFFF00000100007F:C350 0000000000000000FFFF00000100007F:4535 01 00000000:00000000 "
    "00:00000000 00000000  1001        0 21 1\n"
    "   1: 00000000000000000000000001000000:C353 00000000000000000000000001000000:4535 01 00000000:00000000 "
    "00:00000000 00000000  1002        0 22 1\n";

TEST(PeerUserTest, FindsTheOwnerOfThePeersSocketInEitherTable) {
  tcp::endpoint v4_server(make_address("127.0.0.1"), 17717);
  tcp::endpoint mapped_server(make_address("::ffff:127.0.0.1"), 17717);
  tcp::endpoint v6_server(make_address("::1"), 17717);
  struct Case {
    const char* name;
    SocketTable kind;
    tcp::endpoint peer;
    tcp::endpoint local;
    std::optional<uid_t> owner;
  };
  const Case cases[] = {
      {"IPv4 client", SocketTable::ipv4, {make_address("127.0.0.1"), 50000}, v4_server, 65534},
      {"same tuple seen from a dual-stack server", SocketTable::ipv4, {make_address("::ffff:127.0.0.1"), 50000},
       mapped_server, 65534},
      {"not listed", SocketTable::ipv4, {make_address("127.0.0.1"), 50005}, v4_server, std::nullopt},
      {"closed by its process", SocketTable::ipv4, {make_address("127.0.0.1"), 50001}, v4_server, std::nullopt},
      {"a closed socket listed before the live one", SocketTable::ipv4, {make_address("127.0.0.1"), 50002}, v4_server,
       1000},
      {"an IPv6 peer has no IPv4 entry", SocketTable::ipv4, {make_address("::1"), 50003}, v6_server, std::nullopt},
      {"IPv6 client of an IPv4 server", SocketTable::ipv6, {make_address("127.0.0.1"), 50000}, v4_server, 1001},
      {"IPv6 client of a dual-stack server", SocketTable::ipv6, {make_address("::ffff:127.0.0.1"), 50000},
       mapped_server, 1001},
      {"IPv6 loopback", SocketTable::ipv6, {make_address("::1"), 50003}, v6_server, 1002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream table(std::string(c.kind == SocketTable::ipv4 ? kIpv4Table : kIpv6Table));
    EXPECT_EQ(socket_owner(table, c.kind, c.peer, c.local), c.owner);
  }
}

// Connections of this process, from IPv4 and IPv6 sockets, are its own user's.
TEST(PeerUserTest, KnowsThisProcessAsItsOwnPeer) {
  struct Case {
    const char* name;
    const char* listen;
    const char* connect;
  };
  const Case cases[] = {
      {"IPv4", "127.0.0.1", "127.0.0.1"},
      {"IPv4-mapped client", "127.0.0.1", "::ffff:127.0.0.1"},
      {"IPv6 loopback", "::1", "::1"},
  };
  boost::asio::io_context context;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boost::system::error_code error;
    tcp::acceptor listener(context);
    tcp::endpoint at(make_address(c.listen), 0);
    listener.open(at.protocol(), error);
    if (!error) listener.bind(at, error);
    if (error && at.address().is_v6()) {
      std::cerr << "no IPv6 loopback here: " << error.message() << "\n";
      continue;
    }
    ASSERT_FALSE(error) << error.message();
    listener.listen();
    tcp::socket client(context);
    client.connect({make_address(c.connect), listener.local_endpoint().port()});
    tcp::socket served = listener.accept();
    EXPECT_EQ(peer_owner(served), std::optional<uid_t>(::geteuid()));
    EXPECT_TRUE(is_own_user_peer(served));
  }
}

TEST(PeerUserTest, AnUnconnectedSocketHasNoOwner) {
  boost::asio::io_context context;
  tcp::socket socket(context);
  EXPECT_FALSE(peer_owner(socket));
  EXPECT_FALSE(is_own_user_peer(socket));
}

}  // namespace
}  // namespace norvane::async
