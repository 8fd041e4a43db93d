/*
 * Tests LineReader and write_line over real pipes. read_through_pipe feeds the input from a writer
 * thread while an io_context runs read_all on the read end. read_all collects lines until the
 * stream ends or a read fails. The cases cover blank lines, a kept CR, the kMaxLineBytes limit
 * (which counts the LF), an unterminated last line either refused or accepted, and invalid UTF-8.
 * The write_line test checks the bytes written and the error reported once the reader has gone.
 */
#include "macos/ipc_line.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "async/tests/loop.h"

namespace norvane::macos {
namespace {

using async::testing::Loop;

// Reads every line of `input` through a real pipe, written by a thread as the other process would;
// the outcome of each read up to the end or the first failure.
struct Outcome {
  std::vector<std::string> lines;
  std::optional<Error> failure;
};

boost::asio::awaitable<void> read_all(LineReader& reader, std::optional<Outcome>& got) {
  Outcome out;
  for (;;) {
    auto line = co_await reader.read_line();
    // read_line yields an error, a line, or an empty optional for end of stream; both an error and
    // the end stop the loop, and only an error is recorded.
    if (!line) out.failure = line.error();
    if (!line || !*line) break;
    out.lines.push_back(std::move(**line));
  }
  got = std::move(out);
}

Outcome read_through_pipe(std::string input, LineReader::LastLine last_line = LineReader::LastLine::refused) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // A separate writer is needed because a pipe buffers far less than the 16 MiB cases, so writing
  // everything before reading would block.
  std::thread writer([fd = fds[1], input = std::move(input)] {
    std::size_t done = 0;
    while (done < input.size()) {
      ssize_t n = ::write(fd, input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  boost::asio::io_context context;
  LineReader reader(boost::asio::posix::stream_descriptor(context, fds[0]), last_line);
  std::optional<Outcome> got;
  async::spawn(context.get_executor(), read_all(reader, got));
  context.run();
  writer.join();
  // Gives an empty Outcome if the coroutine never stored one.
  return got.value_or(Outcome{});
}

TEST(LineReader, ReadsLinesUpToTheLimitOfSixteenMebibytesWithTheLf) {
  // kMaxLineBytes - 1 bytes plus the LF make exactly kMaxLineBytes, the largest line accepted; one
  // more byte fails, as the FramingCases table shows.
  std::string longest(kMaxLineBytes - 1, 'a');
  auto read = read_through_pipe(longest + "\nnext\n");
  ASSERT_FALSE(read.failure) << read.failure->chain();
  ASSERT_EQ(read.lines.size(), 2u);
  EXPECT_EQ(read.lines[0].size(), kMaxLineBytes - 1);
  EXPECT_EQ(read.lines[1], "next");
}

TEST(LineReader, FramingCases) {
  using enum LineReader::LastLine;
  struct Case {
    std::string input;
    std::vector<std::string> lines;
    std::optional<std::string> failure;
    LineReader::LastLine last_line = refused;
  };
  const Case cases[] = {
      {"", {}, std::nullopt},
      {"a\n\nb\n", {"a", "", "b"}, std::nullopt},
      {"crlf\r\n", {"crlf\r"}, std::nullopt},
      {"whole\ncut off", {"whole"}, "IPC message is too large"},
      {std::string(kMaxLineBytes, 'a') + "\n", {}, "IPC message is too large"},
      {std::string(kMaxLineBytes + 10, 'a'), {}, "IPC message is too large"},
      {"ok\nbad \xff\nnever\n", {"ok"}, "IPC message is not UTF-8: invalid utf-8 sequence of 1 bytes from index 4"},
      {"\xe2\x82\n", {}, "IPC message is not UTF-8: incomplete utf-8 byte sequence from index 0"},
      // Where a last line without LF is accepted, it keeps the limit and the UTF-8 check.
      {"whole\ncut off", {"whole", "cut off"}, std::nullopt, accepted},
      {std::string(kMaxLineBytes - 1, 'a'), {std::string(kMaxLineBytes - 1, 'a')}, std::nullopt, accepted},
      {std::string(kMaxLineBytes, 'a'), {}, "IPC message is too large", accepted},
      {"bad \xff", {}, "IPC message is not UTF-8: invalid utf-8 sequence of 1 bytes from index 4", accepted},
  };
  for (const Case& c : cases) {
    auto read = read_through_pipe(c.input, c.last_line);
    EXPECT_EQ(read.lines, c.lines) << c.input.substr(0, 40);
    // Compares the whole error chain text, or nullopt on both sides when nothing failed.
    EXPECT_EQ(read.failure ? std::optional(read.failure->chain()) : std::nullopt, c.failure) << c.input.substr(0, 40);
  }
}

TEST(WriteLine, WritesTheTextAndOneLfAndReportsAGoneReader) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  Loop loop;
  boost::asio::posix::stream_descriptor out(loop.executor(), fds[1]);
  // loop.run returns an optional holding the coroutine's result once it has finished.
  auto written = loop.run(write_line(out, R"({"a":1})"));
  ASSERT_TRUE(written.has_value() && written->ok());
  char buffer[16] = {};
  // The 7 bytes of JSON plus one LF give 8.
  EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), 8);
  EXPECT_EQ(std::string(buffer), "{\"a\":1}\n");
  ::close(fds[0]);
  ::signal(SIGPIPE, SIG_IGN);
  auto broken = loop.run(write_line(out, "x"));
  ASSERT_TRUE(broken.has_value());
  ASSERT_FALSE(broken->ok());
  EXPECT_EQ(broken->error().message(), "Broken pipe (os error 32)");
}

}  // namespace
}  // namespace norvane::macos
