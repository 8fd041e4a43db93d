#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace norvane::ui::testing {

// One pipe whose ends the test closes when it wants to.
struct Pipe {
  int read_end = -1, write_end = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    close_write();
    if (read_end >= 0) ::close(read_end);
  }
  void close_write() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
  void write(const std::string& bytes) {
    ASSERT_EQ(::write(write_end, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Everything written until the write end closes; the caller closes it first.
  std::string drain() {
    std::string all;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(read_end, buffer, sizeof buffer)) > 0) all.append(buffer, size_t(n));
    return all;
  }
  // What has been written so far, without waiting.
  std::string read_now() {
    ::fcntl(read_end, F_SETFL, ::fcntl(read_end, F_GETFL) | O_NONBLOCK);
    std::string all;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(read_end, buffer, sizeof buffer)) > 0) all.append(buffer, size_t(n));
    return all;
  }
  void close_read() {
    if (read_end >= 0) ::close(read_end);
    read_end = -1;
  }
};

}  // namespace norvane::ui::testing
