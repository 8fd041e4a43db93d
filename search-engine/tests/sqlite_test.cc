#include "search-engine/sqlite.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "search-engine/index_damage.h"

namespace norvane::search_engine {
namespace {

class ReusedStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() / ("sqlite-test-" + std::to_string(::getpid()) + ".sqlite3");
    std::filesystem::remove(path_);
    writer_ = Database::open(path_.string()).value();
    ASSERT_TRUE(writer_->exec("PRAGMA journal_mode=WAL; CREATE TABLE t(a); INSERT INTO t VALUES (1), (2)").ok());
    reader_ = Database::open(path_.string()).value();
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
// take, even when the process's first connection is the damage check's (as for a kept index).
TEST(SqliteSetupTest, NoMemoryStatisticsWhicheverOpenComesFirst) {
  // Run in a process of its own, where nothing has started SQLite yet.
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  const auto directory = std::filesystem::temp_directory_path() / ("sqlite-setup-" + std::to_string(::getpid()));
  EXPECT_EXIT(
      {
        std::filesystem::create_directories(directory);
        (void)database_damage(directory.string());
        auto db = Database::open((directory / "t.sqlite3").string()).value();
        (void)db->exec("CREATE TABLE t(a); INSERT INTO t VALUES (randomblob(100000))");
        std::exit(sqlite3_memory_used() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace norvane::search_engine
