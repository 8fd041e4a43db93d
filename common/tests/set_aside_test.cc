#include "common/set_aside.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/tests/temporary_directory.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SetAside, KeepsTheFileBesideUnderATimedNameAndNeverReplacesOne) {
  testing::TemporaryDirectory dir;
  const fs::path file = dir.path() / "state.json";
  // 2026-03-01T09:00:00Z
  const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1772355600));
  for (const char* text : {"first", "second", "third"}) {
    std::ofstream(file) << text;
    ASSERT_TRUE(set_aside_damaged(file, when));
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(read(dir.path() / "state.json.damaged-20260301T090000Z"), "first");
  EXPECT_EQ(read(dir.path() / "state.json.damaged-20260301T090000Z-2"), "second");
  EXPECT_EQ(read(dir.path() / "state.json.damaged-20260301T090000Z-3"), "third");
}

TEST(SetAside, MovesAFolderWithWhatItHolds) {
  testing::TemporaryDirectory dir;
  fs::create_directories(dir.path() / "index");
  std::ofstream(dir.path() / "index" / "shard") << "pages";
  auto moved = set_aside_damaged(dir.path() / "index");
  ASSERT_TRUE(moved) << moved.error().chain();
  EXPECT_EQ(moved->parent_path(), dir.path());
  EXPECT_TRUE(moved->filename().native().starts_with("index.damaged-")) << *moved;
  EXPECT_EQ(read(*moved / "shard"), "pages");
}

TEST(SetAside, AMissingPathIsAnErrorNamingIt) {
  testing::TemporaryDirectory dir;
  auto moved = set_aside_damaged(dir.path() / "gone");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().chain(), "could not set aside " + (dir.path() / "gone").native() +
                                       ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace norvane
