// `quickwit run --config <file> [--no-color]`: the stand-in search engine. It never reads or
// closes its standard input, which its parent may use to hand it a locked descriptor.
#include <boost/asio.hpp>

#include <dirent.h>
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "async/peer_user.h"
#include "search-engine/index_folder.h"
#include "search-engine/node.h"
#include "search-engine/server.h"

namespace se = norvane::search_engine;

namespace {

int usage() {
  std::fprintf(stderr, "usage: quickwit run --config <file> [--no-color]\n");
  return 2;
}

// The text of a descriptor's link in /proc ("/home/me/.local/.../helper.lock"); empty when it
// cannot be read. Reading it touches no file system.
std::string link_text(const std::string& link) {
  std::string text(4096, '\0');
  const ssize_t length = ::readlink(link.c_str(), text.data(), text.size());
  if (length < 0 || static_cast<std::size_t>(length) >= text.size()) return "";
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// Whether the process that started us still holds the file it handed us as standard input (the
// worker hands its locked "helper.lock" and keeps it). Standard input that is not a regular file
// tells nothing, and counts as held. Only the parent's descriptors named as that file are looked
// at: a stat of every one would reach each one's file system, and hang on a dead network mount.
bool parent_holds_standard_input() {
  struct stat input {};
  if (::fstat(STDIN_FILENO, &input) != 0 || !S_ISREG(input.st_mode)) return true;
  const std::string name = link_text("/proc/self/fd/0");
  const std::string fds = "/proc/" + std::to_string(::getppid()) + "/fd";
  DIR* listing = ::opendir(fds.c_str());
  if (listing == nullptr) return false;
  bool held = false;
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    const std::string link = fds + "/" + entry->d_name;
    struct stat open {};
    if (name.empty() || link_text(link) != name || ::stat(link.c_str(), &open) != 0) continue;
    if (open.st_dev == input.st_dev && open.st_ino == input.st_ino) {
      held = true;
      break;
    }
  }
  ::closedir(listing);
  return held;
}

// Descriptors of the server's own that it opens once the indexes have opened at start (the
// signals' pipe), and that a moment's work may take (a record read).
constexpr rlim_t kServerOwn = 8;

// How many connections the descriptors allow, after raising the soft limit as far as the full
// number needs (within the hard limit): each connection takes four (its socket and its own
// context's three), and `kReserved` stay for the indexes' databases (about twenty an index, and
// two a reader while searches run) and the server's own. Under a lower limit, a quarter of it goes
// to the connections (at least four) and the rest to the indexes.
std::size_t connection_limit() {
  constexpr rlim_t kReserved = 2048;
  constexpr rlim_t kWanted = 4 * se::kMaxConnections + kReserved;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return se::kMaxConnections;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kWanted) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? kWanted : std::min(limit.rlim_max, kWanted);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kWanted) return se::kMaxConnections;
  const rlim_t quarter = limit.rlim_cur / 4;
  const rlim_t fitting = quarter > kServerOwn ? (quarter - kServerOwn) / 4 : 0;
  return static_cast<std::size_t>(std::clamp<rlim_t>(fitting, 4, se::kMaxConnections));
}

// Keeps the descriptors that the server needs out of the indexes' reach: their files open only
// below what is left, and an index past it waits closed, as for any shortage.
void reserve_server_descriptors(std::size_t connections) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  const rlim_t server = 4 * static_cast<rlim_t>(connections) + kServerOwn;
  const rlim_t ceiling = limit.rlim_cur > server ? limit.rlim_cur - server : 0;
  se::set_index_descriptor_ceiling(static_cast<int>(std::min<rlim_t>(ceiling, INT_MAX)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "run") != 0) return usage();
  std::string config_path;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
      config_path = argv[++i];
    } else if (std::strcmp(argv[i], "--no-color") != 0) {
      return usage();
    }
  }
  if (config_path.empty()) return usage();
  // The indexes hold the user's chats: every file and folder the engine makes is the user's alone.
  ::umask(077);
  // A worker killed outright (with its parent, so that nobody stops its process group) would
  // leave the engine holding its ports and the worker's lock: the engine stops when the process
  // that started it dies. One that died before this was asked no longer holds the lock it handed.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (!parent_holds_standard_input()) {
    std::fprintf(stderr, "quickwit: the process that started it has ended\n");
    return 1;
  }
  // Request bodies and the buffers of an ingest are megabytes each. Kept in the heap, they stayed
  // with the connection threads' arenas once freed (the allocator trims only the main arena's top
  // on request), and thirty 9 MiB bodies left 150 MB behind for good: blocks of 1 MiB or more are
  // mapped of their own and go back to the system when freed. Smaller freed memory is kept for
  // the next requests, and given back once requests pause (see the server).
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);

  const std::size_t connections = connection_limit();
  reserve_server_descriptors(connections);
  auto config = se::NodeConfig::load(config_path);
  if (!config) {
    std::fprintf(stderr, "quickwit: %s\n", config.error().message.c_str());
    return 1;
  }
  auto node = se::Node::load(std::move(config).value(),
                             [](const std::string& line) { std::fprintf(stderr, "quickwit: %s\n", line.c_str()); });
  if (!node) {
    std::fprintf(stderr, "quickwit: %s\n", node.error().message.c_str());
    return 1;
  }
  norvane::async::set_owner_lookup_log(
      [](std::string_view line) { std::fprintf(stderr, "quickwit: %.*s\n", static_cast<int>(line.size()), line.data()); });
  // The server's own descriptors come first, the indexes' after: those that do not fit in what is
  // left wait closed (see reserve_server_descriptors).
  boost::asio::io_context context;
  se::Server server(context, **node, {}, connections);
  if (auto bound = server.bind(); !bound) {
    std::fprintf(stderr, "quickwit: %s\n", bound.error().message.c_str());
    return 1;
  }
  (*node)->open_all();
  boost::asio::signal_set signals(context, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (ec) return;
    std::fprintf(stderr, "quickwit: shutting down\n");
    // The run ends once the requests in hand are answered.
    server.stop();
  });
  server.start();
  std::fprintf(stderr, "quickwit: node %s serving REST on %s:%u\n", (*node)->config().node_id.c_str(),
               (*node)->config().listen_address.c_str(), static_cast<unsigned>((*node)->config().rest_port));
  server.run();
  // Closing the stores checkpoints their write-ahead logs.
  node->reset();
  return 0;
}
