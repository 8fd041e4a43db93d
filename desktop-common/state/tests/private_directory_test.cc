#include "desktop-common/state/private_directory.h"
#include "common/tests/temporary_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace norvane::desktop {
namespace {

namespace fs = std::filesystem;

class PrivateDirectoryTest : public ::testing::Test {
 protected:

  static unsigned mode_of(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
  }

  norvane::testing::TemporaryDirectory scratch_{"private-directory-test"};
  fs::path root_ = scratch_.path();
};

TEST_F(PrivateDirectoryTest, CreatesMissingParentsPrivately) {
  fs::path target = root_ / "a" / "b" / "c";
  ASSERT_TRUE(private_directory::create(target).ok());
  EXPECT_EQ(mode_of(target), 0700u);
  EXPECT_EQ(mode_of(root_ / "a" / "b"), 0700u & ~static_cast<unsigned>(::umask(::umask(0))));
}

TEST_F(PrivateDirectoryTest, TightensAnExistingDirectory) {
  fs::path target = root_ / "open";
  fs::create_directory(target);
  ::chmod(target.c_str(), 0755);
  ASSERT_TRUE(private_directory::create(target).ok());
  EXPECT_EQ(mode_of(target), 0700u);
}

TEST_F(PrivateDirectoryTest, RefusesLinksAndUnusablePaths) {
  fs::path real = root_ / "real";
  fs::create_directory(real);
  fs::create_directory_symlink(real, root_ / "link");
  EXPECT_EQ(private_directory::create(root_ / "link").error().message(), "private directory must not be a symlink");
  EXPECT_EQ(private_directory::create("relative/dir").error().message(), "expected a dedicated absolute directory");
  EXPECT_EQ(private_directory::create("/").error().message(), "expected a dedicated absolute directory");
  EXPECT_EQ(private_directory::create(root_ / "x" / "..").error().message(), "expected a dedicated absolute directory");
  std::FILE* file = std::fopen((root_ / "file").c_str(), "w");
  std::fclose(file);
  EXPECT_FALSE(private_directory::create(root_ / "file").ok());
}

}  // namespace
}  // namespace norvane::desktop
