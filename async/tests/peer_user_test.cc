/*
 * Tests the lookup of which user owns the far end of a TCP connection or a listening port.
 * socket_owner is checked against fixed socket-table text of both kinds. It matches a peer and
 * local endpoint pair, IPv4-mapped forms included, to a row's uid. peer_owner, listener_owner and
 * the is_own_user_ checks are then run on real sockets: connections this process makes to itself,
 * a listener and connection made by a forked child running as uid 65534 when the test runs as
 * root, listeners bound to loopback or to every address, and an unconnected socket.
 */
#include "async/peer_user.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>

#include <boost/asio/io_context.hpp>

namespace norvane::async {
namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

// Fixed IPv4 table text with a header row. The last two rows list the same address pair with
// different st values and uids, which the case of a closed socket listed before a live one needs.
constexpr std::string_view kIpv4Table =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:4535 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 11 1\n"
    "   1: 0100007F:C350 0100007F:4535 01 00000000:00000000 00:00000000 00000000 65534        0 12 1\n"
    "   2: 0100007F:4535 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000        0 13 1\n"
    "   3: 0100007F:C351 0100007F:4535 06 00000000:00000000 03:00001770 00000000     0        0 0 3\n"
    "   4: 0100007F:C352 0100007F:4535 06 00000000:00000000 03:00001770 00000000     0        0 0 3\n"
    "   5: 0100007F:C352 0100007F:4535 01 00000000:00000000 00:00000000 00000000  1000        0 14 1\n";

// Fixed IPv6 table text, read only by the cases of kind SocketTable::ipv6.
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
  // One lookup: which table to parse, the peer and local endpoints as the server sees them, and
  // the uid expected, or nullopt when no row should match.
  struct Case {
    const char* name;
    SocketTable kind;
    tcp::endpoint peer;
    tcp::endpoint local;
    std::optional<uid_t> owner;
  };
  // Each plain IPv4 case has an IPv4-mapped twin that is expected to give the same answer. A peer
  // whose address family the table cannot hold is expected to find no row.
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
    // Each case gets a fresh stream, since reading moves the stream's position and the next lookup
    // must start at the header.
    std::istringstream table(std::string(c.kind == SocketTable::ipv4 ? kIpv4Table : kIpv6Table));
    EXPECT_EQ(socket_owner(table, c.kind, c.peer, c.local), c.owner);
  }
}

// Connects to a listener on `listen` from `connect`, both loopback addresses of this process, and
// checks that the accepted connection is known as this user's. Without a listener (no such address
// family here), says why and does nothing.
std::optional<std::string> expect_own_peer(const char* listen, const char* connect) {
  boost::asio::io_context context;
  boost::system::error_code error;
  tcp::acceptor listener(context);
  tcp::endpoint at(make_address(listen), 0);
  // open and bind report failure through error instead of throwing, so a host without this address
  // family returns the message and the caller decides whether that fails or skips.
  listener.open(at.protocol(), error);
  if (!error) listener.bind(at, error);
  if (error) return error.message();
  // listen, connect and accept use the throwing overloads: once bind worked, a failure here ends
  // the test with an exception.
  listener.listen();
  tcp::socket client(context);
  // The listener was bound to port 0, so the client connects to the port the kernel chose.
  client.connect({make_address(connect), listener.local_endpoint().port()});
  tcp::socket served = listener.accept();
  // Both ends belong to this process, so the peer's owner must be this process's effective uid.
  EXPECT_EQ(peer_owner(served), std::optional<uid_t>(::geteuid()));
  EXPECT_TRUE(is_own_user_peer(served));
  return std::nullopt;
}

// Connections of this process, from IPv4 sockets and IPv4-mapped ones, are its own user's.
TEST(PeerUserTest, KnowsThisProcessAsItsOwnPeer) {
  struct Case {
    const char* name;
    const char* listen;
    const char* connect;
  };
  const Case cases[] = {
      {"IPv4", "127.0.0.1", "127.0.0.1"},
      {"IPv4-mapped client", "127.0.0.1", "::ffff:127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The error text is returned only when no listener could be made; for these IPv4 cases that
    // counts as a failure.
    const auto no_listener = expect_own_peer(c.listen, c.connect);
    EXPECT_FALSE(no_listener) << *no_listener;
  }
}

TEST(PeerUserTest, KnowsThisProcessAsItsOwnPeerOverIpv6) {
  // For IPv6 a missing listener skips the test instead of failing it.
  if (const auto no_listener = expect_own_peer("::1", "::1")) {
    GTEST_SKIP() << "no IPv6 loopback here: " << *no_listener;
  }
}

// Another user's process (root can act as one): its listener on a loopback port and its connection
// to ours are named as its own, and neither passes as this user's.
TEST(PeerUserTest, KnowsAnotherUsersListenerAndConnection) {
  // Only root may switch the child to another uid.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  boost::asio::io_context context;
  // Our listener on a kernel-chosen port: the child connects to it, and its own entry serves as
  // the contrast case below.
  tcp::acceptor ours(context, {make_address("127.0.0.1"), 0});
  const std::uint16_t our_port = ours.local_endpoint().port();
  // ready carries the child's listener port to the parent. done keeps the child, and with it both
  // of its sockets, alive until the parent closes its write end.
  int ready[2];
  int done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls from here on: the test's other threads are not in this process.
    ::close(ready[0]);
    ::close(done[1]);
    // The group is changed first, because after setresuid drops root the process may no longer
    // change its group. Each exit code names the step that failed, and the parent sees it in the
    // wait status.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(1);
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname writes the kernel-chosen port back into at, which is the port the parent must
    // look up.
    socklen_t size = sizeof at;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
      ::_exit(2);
    }
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(our_port);
    if (::connect(client, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) ::_exit(3);
    // The port goes through the pipe in host byte order; both ends run on this machine, so no
    // conversion is needed.
    std::uint16_t port = ntohs(at.sin_port);
    if (::write(ready[1], &port, sizeof port) != sizeof port) ::_exit(4);
    // The read blocks until the parent closes its end of done, so the child's sockets stay open
    // while the parent checks them.
    char byte;
    (void)::read(done[0], &byte, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  std::uint16_t their_port = 0;
  // The port arrives only after the child has bound, listened and connected, so its sockets exist
  // for the accept and lookups below.
  ASSERT_EQ(::read(ready[0], &their_port, sizeof their_port), static_cast<ssize_t>(sizeof their_port));
  // The child's connect has already completed, so this accept returns its connection.
  tcp::socket served = ours.accept();
  EXPECT_EQ(peer_owner(served), std::optional<uid_t>(65534));
  EXPECT_FALSE(is_own_user_peer(served));
  const tcp::endpoint theirs(make_address("127.0.0.1"), their_port);
  EXPECT_EQ(listener_owner(theirs), std::optional<uid_t>(65534));
  EXPECT_FALSE(is_own_user_server(theirs));
  // The same lookups on our own listener must give this process's uid, so the answer depends on
  // the owner and not on the lookup path.
  EXPECT_EQ(listener_owner(ours.local_endpoint()), std::optional<uid_t>(::geteuid()));
  EXPECT_TRUE(is_own_user_server(ours.local_endpoint()));
  ::close(done[1]);
  ::close(ready[0]);
  // done was closed just before, so the child's read returns and it exits. A nonzero exit status
  // tells which of the child's steps failed.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A listener of this user is its own whether it is bound to the loopback address or to every
// address; a port where nothing listens has no owner.
TEST(PeerUserTest, FindsTheOwnerOfAListener) {
  boost::asio::io_context context;
  tcp::acceptor loopback(context, {make_address("127.0.0.1"), 0});
  tcp::acceptor every(context, {make_address("0.0.0.0"), 0});
  // The probe acceptor closes when the lambda returns, which leaves a port that was just free and
  // that nothing here listens on.
  const std::uint16_t free_port = [&] {
    tcp::acceptor probe(context, {make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
  }();
  EXPECT_TRUE(is_own_user_server({make_address("127.0.0.1"), loopback.local_endpoint().port()}));
  EXPECT_TRUE(is_own_user_server({make_address("127.0.0.1"), every.local_endpoint().port()}));
  EXPECT_EQ(listener_owner({make_address("127.0.0.1"), free_port}), std::nullopt);
  EXPECT_FALSE(is_own_user_server({make_address("127.0.0.1"), free_port}));
}

TEST(PeerUserTest, AnUnconnectedSocketHasNoOwner) {
  boost::asio::io_context context;
  tcp::socket socket(context);
  // The socket never connected, so there is no peer to look up: no owner, and not this user's.
  EXPECT_FALSE(peer_owner(socket));
  EXPECT_FALSE(is_own_user_peer(socket));
}

}  // namespace
}  // namespace norvane::async
