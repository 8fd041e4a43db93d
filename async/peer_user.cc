#include "async/peer_user.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "async/unique_fd.h"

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

}  // namespace

std::optional<uid_t> socket_owner(std::istream& table, SocketTable kind, const tcp::endpoint& local,
                                  const tcp::endpoint& remote) {
  auto wanted_local = table_endpoint(local, kind);
  auto wanted_remote = table_endpoint(remote, kind);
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

namespace {

// What the kernel answered about one socket.
struct Asked {
  std::optional<uid_t> owner;  // nothing: no such socket, or one its process has closed
  int failure = 0;             // the errno when the kernel could not be asked at all
};

// The socket of family `family` whose local end is `local` and remote end `remote`, in one exact
// lookup (no dump). An IPv4 lookup also finds an IPv6 socket that uses IPv4 in its mapped form: the
// kernel keeps those in the IPv4 tables. A listener is named with the remote end unspecified.
Asked ask_kernel(int family, const tcp::endpoint& local, const tcp::endpoint& remote) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = static_cast<std::uint8_t>(family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0U;
  inet_diag_sockid& id = message.request.id;
  id.idiag_sport = htons(local.port());
  id.idiag_dport = htons(remote.port());
  id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  auto put = [family](std::uint32_t* to, const boost::asio::ip::address& address) {
    if (family == AF_INET) {
      auto bytes = as_v4(address).value_or(boost::asio::ip::address_v4::any()).to_bytes();
      std::memcpy(to, bytes.data(), bytes.size());
    } else {
      auto v6 = address.is_v4() ? boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, address.to_v4())
                                : address.to_v6();
      auto bytes = v6.to_bytes();
      std::memcpy(to, bytes.data(), bytes.size());
    }
  };
  put(id.idiag_src, local.address());
  put(id.idiag_dst, remote.address());

  // One socket for the process, kept: a lookup is then two system calls. An answer left behind by
  // a lookup that failed halfway is told apart by its sequence number.
  // Never destroyed: threads may still look up while the process exits.
  static std::mutex& diag_mutex = *new std::mutex;
  static UniqueFd& diag = *new UniqueFd;
  static std::uint32_t sequence = 0;
  std::lock_guard lock(diag_mutex);
  if (!diag) {
    diag = UniqueFd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!diag) return {std::nullopt, errno};
    // Never waited for long: a missing answer counts as a failed lookup.
    timeval bound{1, 0};
    ::setsockopt(diag.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  }
  message.header.nlmsg_seq = ++sequence;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent = ::sendto(diag.get(), &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    const int error = errno;
    diag.reset();
    return {std::nullopt, error};
  }
  alignas(nlmsghdr) char answer[8192];
  ssize_t size;
  for (;;) {
    size = ::recv(diag.get(), answer, sizeof answer, 0);
    if (size < 0 && errno == EINTR) continue;
    if (size < 0) break;
    // An answer to an earlier request is dropped.
    if (static_cast<std::size_t>(size) >= sizeof(nlmsghdr) &&
        reinterpret_cast<const nlmsghdr*>(answer)->nlmsg_seq == sequence) {
      break;
    }
  }
  if (size < 0) {
    const int error = errno;
    diag.reset();
    return {std::nullopt, error};
  }
  auto left = static_cast<unsigned>(size);
  for (auto* part = reinterpret_cast<const nlmsghdr*>(answer); NLMSG_OK(part, left); part = NLMSG_NEXT(part, left)) {
    if (part->nlmsg_type == NLMSG_ERROR) {
      const int error = part->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))
                            ? -static_cast<const nlmsgerr*>(NLMSG_DATA(part))->error
                            : EPROTO;
      // No such socket is an answer; anything else means the kernel could not be asked.
      if (error == ENOENT || error == 0) return {};
      return {std::nullopt, error};
    }
    if (part->nlmsg_type == SOCK_DIAG_BY_FAMILY && part->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(part));
      // A socket its process has closed (or a connection not yet accepted) has no inode, and its
      // owner reads as root.
      if (found->idiag_inode == 0) return {};
      return {static_cast<uid_t>(found->idiag_uid), 0};
    }
  }
  return {std::nullopt, EPROTO};
}

std::mutex log_mutex;
std::function<void(std::string_view)> lookup_log;  // guarded by log_mutex
std::atomic<bool> kernel_failure_logged{false};
std::atomic<bool> table_failure_logged{false};

void log_once(std::atomic<bool>& logged, const std::string& line) {
  if (logged.exchange(true)) return;
  std::lock_guard lock(log_mutex);
  if (lookup_log) {
    lookup_log(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

std::optional<uid_t> owner_in(const char* path, SocketTable kind, const tcp::endpoint& local,
                              const tcp::endpoint& remote) {
  std::ifstream table(path);
  if (!table) {
    log_once(table_failure_logged, fmt::format("could not read {} ({}): loopback connections whose owner is unknown "
                                               "are refused",
                                               path, std::strerror(errno)));
    return std::nullopt;
  }
  return socket_owner(table, kind, local, remote);
}

// The owner of the socket at `local` connected to `remote` (or listening, `remote` unspecified):
// asked of the kernel, or, when it cannot be asked, read from its tables, slowly but not wrongly.
std::optional<uid_t> owner_of(const tcp::endpoint& local, const tcp::endpoint& remote) {
  const bool v4 = as_v4(local.address()) && (remote.address().is_unspecified() || as_v4(remote.address()));
  Asked asked = ask_kernel(v4 ? AF_INET : AF_INET6, local, remote);
  if (asked.failure == 0) return asked.owner;
  log_once(kernel_failure_logged,
           fmt::format("could not ask the kernel who owns a loopback socket ({}); reading /proc/net/tcp instead",
                       std::strerror(asked.failure)));
  if (v4) {
    if (auto owner = owner_in("/proc/net/tcp", SocketTable::ipv4, local, remote)) return owner;
  }
  return owner_in("/proc/net/tcp6", SocketTable::ipv6, local, remote);
}

}  // namespace

std::optional<uid_t> peer_owner(const tcp::socket& connection) {
  boost::system::error_code error;
  auto peer = connection.remote_endpoint(error);
  if (error) return std::nullopt;
  auto local = connection.local_endpoint(error);
  if (error) return std::nullopt;
  // The peer's own socket: its local end is our peer, its remote end is us.
  return owner_of(peer, local);
}

bool is_own_user_peer(const tcp::socket& connection) {
  auto owner = peer_owner(connection);
  return owner && *owner == ::geteuid();
}

std::optional<uid_t> listener_owner(const tcp::endpoint& server) {
  const bool v4 = as_v4(server.address()).has_value();
  const tcp::endpoint unspecified(v4 ? boost::asio::ip::address(boost::asio::ip::address_v4::any())
                                     : boost::asio::ip::address(boost::asio::ip::address_v6::any()),
                                  0);
  // The kernel finds a listener bound to every address as well as one bound to this one; its
  // tables, read when it cannot be asked, list them apart.
  if (auto owner = owner_of(server, unspecified)) return owner;
  if (kernel_failure_logged.load() && !server.address().is_unspecified()) {
    return owner_of(tcp::endpoint(unspecified.address(), server.port()), unspecified);
  }
  return std::nullopt;
}

bool is_own_user_server(const tcp::endpoint& server) {
  auto owner = listener_owner(server);
  return owner && *owner == ::geteuid();
}

bool held_by_another_user(std::uint16_t port) {
  auto owner = listener_owner(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
  return owner && *owner != ::geteuid();
}

std::string taken_by_another_user(std::uint16_t port) {
  return fmt::format("port {} on 127.0.0.1 is taken by another user's program", port);
}

void set_owner_lookup_log(std::function<void(std::string_view)> log) {
  std::lock_guard lock(log_mutex);
  lookup_log = std::move(log);
}

}  // namespace norvane::async
