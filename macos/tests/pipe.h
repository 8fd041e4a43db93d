#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace norvane::macos::testing {

// Both ends of a pipe, each closed unless released to the code under test.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int release(int i) { return std::exchange(fds[i], -1); }

  // Writes all of `text`, then closes the writing end. A reader that refuses the input once it has
  // read `reader_stops_after` bytes may close its end before the rest is written.
  void write_all(const std::string& text, std::optional<std::size_t> reader_stops_after = {}) {
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (reader_stops_after) {
      EXPECT_GE(done, *reader_stops_after);
    } else {
      EXPECT_EQ(done, text.size());
    }
    ::close(release(1));
  }

  // What the pipe holds now; nullopt once the writing end is closed and everything was read.
  std::optional<std::string> take() {
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string out;
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n == 0 && out.empty()) return std::nullopt;
      if (n <= 0) return out;
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }

  int fds[2] = {-1, -1};
};

}  // namespace norvane::macos::testing
