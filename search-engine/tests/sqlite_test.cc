#include "search-engine/sqlite.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "search-engine/index_damage.h"
#include "search-engine/index_folder.h"

namespace norvane::search_engine {
namespace {

class ReusedStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() / ("sqlite-test-" + std::to_string(::getpid()) + ".sqlite3");
    std::filesystem::remove(path_);
    writer_ = Database::open(path_.string(), OpenMode::create).value();
    ASSERT_TRUE(writer_->exec("PRAGMA journal_mode=WAL; CREATE TABLE t(a); INSERT INTO t VALUES (1), (2)").ok());
    reader_ = Database::open(path_.string(), OpenMode::create).value();
  }
  void TearDown() override {
    reader_.reset();
    writer_.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path_.string() + suffix);
  }

  std::filesystem::path path_;
  std::unique_ptr<Database> writer_;
  std::unique_ptr<Database> reader_;
};

// A kept statement comes back reset after each use, even one that stopped before its last row,
// and reads the table as another connection has since redefined it.
TEST_F(ReusedStatementTest, AKeptStatementIsResetAndFollowsSchemaChanges) {
  sqlite3_stmt* kept = nullptr;
  {
    auto first = reader_->reuse("SELECT a FROM t ORDER BY a").value();
    kept = first->get();
    ASSERT_EQ(first->step(), SQLITE_ROW);
    EXPECT_EQ(first->integer(0), 1);
  }
  EXPECT_EQ(sqlite3_stmt_busy(kept), 0);
  ASSERT_TRUE(writer_->exec("DROP TABLE t; CREATE TABLE t(b, a); INSERT INTO t VALUES ('x', 7)").ok());
  auto again = reader_->reuse("SELECT a FROM t ORDER BY a").value();
  EXPECT_EQ(again->get(), kept);
  ASSERT_EQ(again->step(), SQLITE_ROW);
  EXPECT_EQ(again->integer(0), 7);
  EXPECT_EQ(again->step(), SQLITE_DONE);
}

// Statements kept for different texts are apart, and adding one leaves those in use valid.
TEST_F(ReusedStatementTest, KeptStatementsAreKeptPerText) {
  auto count = reader_->reuse("SELECT count(*) FROM t").value();
  auto largest = reader_->reuse("SELECT max(a) FROM t").value();
  EXPECT_NE(count->get(), largest->get());
  for (int i = 0; i < 40; ++i) (void)reader_->reuse("SELECT " + std::to_string(i)).value();
  ASSERT_EQ(count->step(), SQLITE_ROW);
  EXPECT_EQ(count->integer(0), 2);
  ASSERT_EQ(largest->step(), SQLITE_ROW);
  EXPECT_EQ(largest->integer(0), 2);
}

// SQLite keeps no memory statistics, whose global mutex the allocations of every connection would
// take, whichever of the engine's opens comes first in the process: the damage checks open files
// before any index is opened (the check of a kept index first of all).
TEST(SqliteSetupTest, NoMemoryStatisticsWhicheverOpenComesFirst) {
  namespace fs = std::filesystem;
  struct FirstOpen {
    const char* name;
    std::function<void(const fs::path&)> open;
  };
  const std::vector<FirstOpen> cases = {
      {"the check of a kept index",
       [](const fs::path& directory) {
         // A first database whose header passes the checks, so that the check opens it to see
         // whether the index is in shards.
         std::string header(100, '\0');
         header.replace(0, 16, std::string("SQLite format 3\0", 16));
         header[16] = 0x10;
         header[21] = 64;
         header[22] = 32;
         header[23] = 32;
         std::ofstream(directory / "index.sqlite3", std::ios::binary) << header;
         (void)storage_damage(directory.string(), true);
       }},
      {"the check after a failed open", [](const fs::path& directory) { (void)database_damage(directory.string()); }},
  };
  // Each case runs in a process of its own, where nothing has started SQLite yet.
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  for (const FirstOpen& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          const fs::path directory = fs::temp_directory_path() / ("sqlite-setup-" + std::to_string(::getpid()));
          fs::create_directories(directory);
          c.open(directory);
          fs::remove_all(directory);
          auto db = Database::open(":memory:", OpenMode::create).value();
          (void)db->exec("CREATE TABLE t(a); INSERT INTO t VALUES (randomblob(100000))");
          std::exit(sqlite3_memory_used() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// The open that SQLite's files go through, beneath a test's own, and the file whose first opening
// for writing the test's has refused for want of descriptors (as past the engine's ceiling).
sqlite3_syscall_ptr engine_open = nullptr;
std::string refuse_first_write_of;

int refusing_open(const char* path, int flags, int mode) {
  auto open = reinterpret_cast<int (*)(const char*, int, int)>(engine_open);
  if ((flags & O_ACCMODE) != O_RDWR || refuse_first_write_of.empty() || !std::string_view(path).ends_with(refuse_first_write_of)) {
    return open(path, flags, mode);
  }
  refuse_first_write_of.clear();
  set_index_descriptor_ceiling(0);
  const int fd = open(path, flags, mode);
  const int error = errno;
  // Room again at once, as when another thread closes a file meanwhile.
  set_index_descriptor_ceiling(INT_MAX);
  errno = error;
  return fd;
}

// SQLite opens a file read-only when opening it for writing fails. Refused for want of
// descriptors, the writer, its log or their shared memory would then fail every write as
// "readonly", which the engine took for damage: the open fails instead, as the shortage it is, and
// succeeds once there is room.
TEST(SqliteShortageTest, AWriteRefusedForAShortageIsNotOpenedReadOnly) {
  namespace fs = std::filesystem;
  const fs::path directory = fs::temp_directory_path() / ("sqlite-shortage-" + std::to_string(::getpid()));
  fs::remove_all(directory);
  auto folder = IndexFolder::open(directory.string()).value();
  const std::string path = (directory / "index.sqlite3").string();
  ASSERT_TRUE(Database::open(path, OpenMode::create).value()->exec("PRAGMA journal_mode=WAL; CREATE TABLE t(a)"));
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  engine_open = vfs->xGetSystemCall(vfs, "open");
  ASSERT_EQ(vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&refusing_open)), SQLITE_OK);
  struct Restore {
    sqlite3_vfs* vfs;
    ~Restore() { vfs->xSetSystemCall(vfs, "open", engine_open); }
  } restore{vfs};
  for (const char* file : {"index.sqlite3", "index.sqlite3-wal", "index.sqlite3-shm"}) {
    SCOPED_TRACE(file);
    refuse_first_write_of = file;
    // The log and its shared memory are opened by the first write, when no other connection has them.
    auto refused = Database::open(path, OpenMode::existing);
    Outcome<void> wrote = refused ? (*refused)->exec("INSERT INTO t VALUES (1)") : Unexpected(refused.error());
    EXPECT_TRUE(refuse_first_write_of.empty()) << "never opened";
    ASSERT_FALSE(wrote) << "opened read-only, or not refused";
    EXPECT_EQ(wrote.error().passing, Passing::shortage) << wrote.error().message;
    EXPECT_NE(wrote.error().message.find(std::strerror(EMFILE)), std::string::npos) << wrote.error().message;
    // Once there is room, the same connection writes, and so does a new one.
    if (refused) {
      EXPECT_TRUE((*refused)->exec("INSERT INTO t VALUES (2)")) << (*refused)->last_error();
    }
    auto opened = Database::open(path, OpenMode::existing);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_TRUE((*opened)->exec("INSERT INTO t VALUES (3)")) << (*opened)->last_error();
  }
  refuse_first_write_of.clear();
  folder.reset();
  fs::remove_all(directory);
}

}  // namespace
}  // namespace norvane::search_engine
