/*
 * Tests read_chunks on a pipe with a 4-byte buffer. It passes each chunk read to the handler until
 * end of input, or stops after a chunk when the handler returns false. The result is 0 in both
 * cases here.
 */
#include "async/read_chunks.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "async/unique_fd.h"

namespace norvane::async {
namespace {

// A pipe holding `text`, closed for writing.
UniqueFd pipe_with(const std::string& text) {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  UniqueFd read_end(ends[0]);
  EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(ends[1]);
  return read_end;
}

TEST(ReadChunksTest, ReadsToTheEndOrUntilTheChunkHandlerSaysStop) {
  const std::string text(10, 'x');
  char buffer[4];
  std::string all;
  UniqueFd whole = pipe_with(text);
  // A handler returning nothing counts as asking for more, so all 10 bytes are gathered in order
  // through the small buffer.
  EXPECT_EQ(read_chunks(whole.get(), buffer, [&](std::string_view chunk) { all.append(chunk); }), 0);
  EXPECT_EQ(all, text);

  std::string first;
  UniqueFd stopped = pipe_with(text);
  // Returning false after the first chunk ends the read, which leaves the rest of the text unread
  // in the pipe.
  EXPECT_EQ(read_chunks(stopped.get(), buffer, [&](std::string_view chunk) {
              first.append(chunk);
              return false;
            }),
            0);
  EXPECT_EQ(first, "xxxx");  // one chunk, then nothing more was read
}

}  // namespace
}  // namespace norvane::async
