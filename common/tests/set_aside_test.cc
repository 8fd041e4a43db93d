#include "common/set_aside.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// Only the names a set-aside makes are its copies: a name that merely starts alike may be a live
// index's folder or record.
TEST(SetAside, KnowsTheNamesItMakesExactly) {
  struct Case {
    const char* entry;
    bool made;
  };
  const std::vector<Case> cases = {
      {"user.damaged-20260301T090000Z", true},
      {"user.damaged-20260301T090000Z-2", true},
      {"user.damaged-20260301T090000Z-1000", true},
      {"user.damaged-20260301T090000Z-1", false},
      {"user.damaged-20260301T090000Z-1001", false},
      {"user.damaged-20260301T090000Z-02", false},
      {"user.damaged-20260301T090000Z-", false},
      {"user.damaged-20260301T090000Z.json", false},
      {"user.damaged-20260301T090000", false},
      {"user.damaged-2026030XT090000Z", false},
      {"user.damaged-live", false},
      {"user.damaged-", false},
      {"user", false},
      {"users.damaged-20260301T090000Z", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_set_aside_name(c.entry, "user"), c.made) << c.entry;
  // What it makes, it knows.
  testing::TemporaryDirectory dir;
  for (int i = 0; i < 3; ++i) {
    std::ofstream(dir.path() / "user") << i;
    auto moved = set_aside_damaged(dir.path() / "user");
    ASSERT_TRUE(moved);
    EXPECT_TRUE(is_set_aside_name(moved->filename().native(), "user")) << *moved;
  }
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

// Through a folder held open, the entry moved is the one in that folder, even once the folder's
// path leads elsewhere through a link.
TEST(SetAside, ThroughAHeldFolderMovesOnlyWhatItHolds) {
  testing::TemporaryDirectory dir;
  fs::create_directories(dir.path() / "place" / "index");
  fs::create_directories(dir.path() / "elsewhere" / "index");
  const int held = ::open((dir.path() / "place").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  fs::rename(dir.path() / "place", dir.path() / "moved");
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "place");
  auto moved = set_aside_damaged_at(held, "index", (dir.path() / "place" / "index").native());
  ::close(held);
  ASSERT_TRUE(moved) << moved.error().chain();
  EXPECT_TRUE(moved->starts_with("index.damaged-")) << *moved;
  EXPECT_TRUE(fs::is_directory(dir.path() / "moved" / *moved));
  EXPECT_FALSE(fs::exists(dir.path() / "moved" / "index"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "elsewhere" / "index"));
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere" / *moved));
}

// Where the file system refuses the no-replace rename (NFS, eCryptfs, some FUSE), as the fault
// injector makes it: every case above, again in a process of its own.
constexpr const char* kUnderInjector = "NORVANE_SET_ASIDE_WITHOUT_RENAME2";

TEST(SetAside, HoldsWhereTheNoReplaceRenameIsRefused) {
  if (std::getenv(kUnderInjector) != nullptr) {
    testing::TemporaryDirectory dir;
    std::ofstream(dir.path() / "a") << "a";
    ASSERT_NE(::renameat2(AT_FDCWD, (dir.path() / "a").c_str(), AT_FDCWD, (dir.path() / "b").c_str(), RENAME_NOREPLACE),
              0);
    EXPECT_EQ(errno, EINVAL) << "the injector is not in effect";
    return;
  }
  std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=SetAside.*"};
  std::vector<std::string> env = {std::string("LD_PRELOAD=") + NORVANE_BIN_DIR + "/fault-inject.so",
                                  "FAULT_NO_RENAME2=1", std::string(kUnderInjector) + "=1",
                                  "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the cases failed under the injector";
}

}  // namespace
}  // namespace norvane
