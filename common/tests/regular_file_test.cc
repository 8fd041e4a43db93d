#include "common/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "common/tests/temporary_directory.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;

struct Case {
  std::string name;
  std::function<void(const fs::path&)> make;
  std::error_code expected;  // none: opened
};

TEST(OpenRegularFile, OpensOnlyARegularFileAndNeverWaits) {
  const std::vector<Case> cases = {
      {"regular file", [](const fs::path& p) { std::ofstream(p) << "line\n"; }, {}},
      // Nobody ever opens the FIFO for writing: a blocking open would wait for ever.
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, not_regular_file()},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, not_regular_file()},
      {"missing", [](const fs::path&) {}, std::make_error_code(std::errc::no_such_file_or_directory)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TemporaryDirectory dir;
    const fs::path path = dir.path() / "chat.jsonl";
    c.make(path);
    auto fd = open_regular_file(path.native());
    if (c.expected) {
      ASSERT_FALSE(fd);
      EXPECT_EQ(fd.error(), c.expected);
      continue;
    }
    ASSERT_TRUE(fd) << fd.error().message();
    EXPECT_EQ(::fcntl(*fd, F_GETFL) & O_NONBLOCK, 0);
    char bytes[8];
    EXPECT_EQ(::read(*fd, bytes, sizeof bytes), 5);
    ::close(*fd);
  }
  EXPECT_EQ(not_regular_file().message(), "not a regular file");
}

}  // namespace
}  // namespace norvane
