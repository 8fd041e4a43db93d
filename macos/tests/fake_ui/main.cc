// A stand-in for norvane-ui, built only for tests. It checks its launch arguments as the real
// interface does and records them in $NORVANE_FAKE_UI_DIR/ui.json. With $NORVANE_FAKE_UI_SOCKET it
// relays its standard input and output to that Unix socket, where the test plays the interface;
// it lives until the socket closes, so it ignores the end of its input like a slow interface.
// Without the socket it runs stand-alone: it sends quit at the first regular snapshot whose search
// service has finished starting (ready, stopped or failed), and exits at the end of its input.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

bool hex_commit(const std::string& value) {
  if (value.size() != 40) return false;
  for (char c : value) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool valid_arguments(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "--service") return false;
  std::set<std::string> seen;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (!seen.insert(option).second) return false;
    if (option == "--show-window" || option == "--register-login") continue;
    if (option == "--build-commit") {
      if (++i >= args.size() || !hex_commit(args[i])) return false;
    } else if (option == "--startup-probe") {
      if (++i >= args.size() || args[i].empty() || args[i][0] != '/') return false;
    } else {
      return false;
    }
  }
  return seen.contains("--build-commit");
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void record_launch(const std::vector<std::string>& args) {
  const char* dir = std::getenv("NORVANE_FAKE_UI_DIR");
  if (!dir) return;
  std::string line = "{\"pid\":" + std::to_string(::getpid()) + ",\"argv\":[";
  for (std::size_t i = 0; i < args.size(); ++i) line += (i ? "," : "") + json_string(args[i]);
  std::ofstream(std::string(dir) + "/ui.json") << line << "]}\n";
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Snapshot lines come from our own writer: an unescaped `"lifecycle":"regular"` can only be the
// snapshot's own field, since quotes inside strings are escaped; the two starting kinds belong
// only to the search service's status line.
int stand_alone() {
  std::string buffer;
  bool quit_sent = false;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(0, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    buffer.append(chunk, static_cast<std::size_t>(n));
    for (auto lf = buffer.find('\n'); lf != std::string::npos; lf = buffer.find('\n')) {
      std::string_view line = std::string_view(buffer).substr(0, lf);
      bool regular = line.find("\"lifecycle\":\"regular\"") != std::string::npos &&
                     line.find("\"kind\":\"local_not_started\"") == std::string::npos &&
                     line.find("\"kind\":\"search_service_starting\"") == std::string::npos;
      buffer.erase(0, lf + 1);
      if (regular && !quit_sent) {
        static const char quit[] = "{\"command\":\"quit\"}\n";
        quit_sent = write_all(1, quit, sizeof quit - 1);
      }
    }
  }
}

// Relays stdin to the socket and the socket to stdout. The end of stdin half-closes the socket;
// the end of the socket closes stdout. The process ends once both have ended, so a test that
// keeps the socket open plays an interface that ignores the end of its input.
int relay(const char* path) {
  int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
  if (sock < 0 || ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("fake norvane-ui: connect");
    return 1;
  }
  bool input_open = true;
  bool socket_open = true;
  char chunk[65536];
  while (input_open || socket_open) {
    pollfd fds[2] = {{socket_open ? sock : -1, POLLIN, 0}, {input_open ? 0 : -1, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (socket_open && fds[0].revents) {
      ssize_t n = ::read(sock, chunk, sizeof chunk);
      if (n <= 0 || !write_all(1, chunk, static_cast<std::size_t>(n))) {
        socket_open = false;
        ::close(1);
      }
    }
    if (input_open && fds[1].revents) {
      ssize_t n = ::read(0, chunk, sizeof chunk);
      if (n <= 0) {
        input_open = false;
        ::shutdown(sock, SHUT_WR);
      } else {
        write_all(sock, chunk, static_cast<std::size_t>(n));
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!valid_arguments(args)) {
    std::fputs("This interface is started by the Norvane service.\n", stderr);
    return 64;
  }
  record_launch(args);
  if (const char* socket = std::getenv("NORVANE_FAKE_UI_SOCKET")) return relay(socket);
  return stand_alone();
}
