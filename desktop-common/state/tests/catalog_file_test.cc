#include "desktop-common/state/catalog_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "common/tests/test_data.h"
#include "common/tests/temporary_directory.h"

namespace norvane::desktop {
namespace {

namespace fs = std::filesystem;

TEST(CatalogFileTest, SaveReplacesTheFileWithAPrivateOneAndLeavesNoTemporary) {
  norvane::testing::TemporaryDirectory dir;
  fs::path path = dir.path() / "catalog.json";
  fs::path temp = dir.path() / ".catalog.tmp";
  // A temporary file left by an older program, readable by everyone.
  { std::FILE* f = std::fopen(temp.c_str(), "w"); std::fputs("old and longer", f); std::fclose(f); }
  ::chmod(temp.c_str(), 0644);
  ASSERT_TRUE(catalog_file::save_private(path, "new", temp).ok());
  EXPECT_EQ(catalog_file::read(path).value(), "new");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(catalog_file::read(dir.path() / "missing").value(), std::nullopt);
  auto into_missing = catalog_file::save_private(dir.path() / "no" / "x", "y", dir.path() / "no" / "x.tmp");
  EXPECT_EQ(into_missing.error().path(), dir.path() / "no" / "x.tmp");
}

// Each update sees the file the previous one wrote, whichever thread ran it.
TEST(CatalogFileTest, UpdatesOfOnePathTakeTurns) {
  norvane::testing::TemporaryDirectory dir(norvane::testing::TemporaryDirectory::Medium::memory);
  fs::path path = dir.path() / "count";
  auto increment = [&] {
    for (int i = 0; i < 200; ++i) {
      auto updated = catalog_file::update(path, [&]() -> Result<void, DesktopError> {
        auto text = catalog_file::read(path);
        if (!text.ok()) return Unexpected(text.error());
        int count = *text ? std::stoi(**text) : 0;
        return catalog_file::save_private(path, std::to_string(count + 1), dir.path() / "count.tmp");
      });
      ASSERT_TRUE(updated.ok());
    }
  };
  std::thread a(increment);
  std::thread b(increment);
  a.join();
  b.join();
  EXPECT_EQ(catalog_file::read(path).value(), "400");
}

}  // namespace
}  // namespace norvane::desktop

namespace norvane::desktop {
namespace {

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A damaged file moves aside with its bytes, never over one moved earlier, and a file saved at the
// name after the damaged one was seen stays where it is.
TEST(CatalogFileTest, SetAsideKeepsTheDamagedBytesBesideAndMovesOnlyTheFileSeen) {
  norvane::testing::TemporaryDirectory dir;
  fs::path path = dir.path() / "state.json";
  ASSERT_TRUE(catalog_file::save_private(path, "{garbled", dir.path() / ".tmp").ok());
  auto seen = catalog_file::identify(path).value();
  auto first = catalog_file::set_aside(path, seen).value();
  ASSERT_TRUE(first);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(first->parent_path(), dir.path());
  EXPECT_TRUE(first->filename().string().starts_with("state.json.damaged-")) << *first;
  EXPECT_EQ(catalog_file::read(*first).value(), "{garbled");

  ASSERT_TRUE(catalog_file::save_private(path, "", dir.path() / ".tmp").ok());
  auto second = catalog_file::set_aside(path, catalog_file::identify(path).value()).value();
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  EXPECT_EQ(catalog_file::read(*first).value(), "{garbled");

  ASSERT_TRUE(catalog_file::save_private(path, "{\"old\":1}", dir.path() / ".tmp").ok());
  auto old = catalog_file::identify(path).value();
  ASSERT_TRUE(catalog_file::save_private(path, "{\"new\":2}", dir.path() / ".tmp").ok());
  EXPECT_EQ(catalog_file::set_aside(path, old).value(), std::nullopt);
  EXPECT_EQ(catalog_file::read(path).value(), "{\"new\":2}");
  EXPECT_EQ(names_in(dir.path()).size(), 3u);
  EXPECT_EQ(catalog_file::set_aside(dir.path() / "missing", catalog_file::Identity{}).value(), std::nullopt);
}

}  // namespace
}  // namespace norvane::desktop
