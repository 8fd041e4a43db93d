/*
 * Tests `restore_bytes` and `fallback_path` on real temporary folders. Each test restores into a
 * destination, then checks the returned outcome or error kind and text, the bytes on disk and the
 * folder listing. The listing confirms that no temporary file is left behind. Local helpers read,
 * write and list files without going through the code under test. Two tests run restores on
 * parallel threads, each writing only its own slot of a results vector that is checked after the
 * threads are joined.
 */
#include "desktop-common/cleanup/restore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "common/tests/temporary_directory.h"

namespace norvane::desktop {
namespace {

namespace fs = std::filesystem;
using common_api::ChatId;
using common_api::SourceKind;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Only the destination may remain: a restore never leaves its temporary file behind.
std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RestoreTest, FallbackPathsLieInTheFoldersEachAgentReads) {
  auto id = ChatId::from_str("019a-chat").value();
  EXPECT_EQ(fallback_path("/home/u", SourceKind::codex, id), "/home/u/.codex/archived_sessions/rollout-restored-019a-chat.jsonl");
  EXPECT_EQ(fallback_path("/home/u", SourceKind::claude_code, id), "/home/u/.claude/projects/-norvane-restored/019a-chat.jsonl");
}

TEST(RestoreTest, WritesANewFileIntoMissingFoldersPrivately) {
  testing::TemporaryDirectory dir;
  fs::path destination = dir.path() / "a" / "b" / "chat.jsonl";
  auto outcome = restore_bytes(destination, "line\n");
  ASSERT_TRUE(outcome) << outcome.error().display();
  // The 5 is the length of "line\n".
  EXPECT_EQ(*outcome, (RestoreOutcome{destination, 5, false}));
  EXPECT_EQ(slurp(destination), "line\n");
  struct stat info {};
  ASSERT_EQ(::stat(destination.c_str(), &info), 0);
  // Only the permission bits are masked out, so the file type bits in st_mode do not affect the
  // comparison.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(names_in(destination.parent_path()), std::vector<std::string>{"chat.jsonl"});
}

TEST(RestoreTest, NeverReplacesAnExistingFile) {
  testing::TemporaryDirectory dir;
  fs::path destination = dir.path() / "chat.jsonl";
  write_file(destination, "same\n");

  auto same = restore_bytes(destination, "same\n");
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->already_present);

  // The four cases are different bytes, the same bytes extended, a prefix of them and nothing at
  // all. A prefix or extension of the existing bytes counts as different, and so does an empty
  // restore.
  for (std::string_view other : {"different\n", "same\nplus\n", "sam", ""}) {
    auto refused = restore_bytes(destination, other);
    ASSERT_FALSE(refused) << other;
    EXPECT_EQ(refused.error().kind(), DesktopError::Kind::restore_destination_exists);
    EXPECT_EQ(refused.error().display(), "restore destination already contains different bytes: " + destination.string());
  }
  // None of the refused attempts touched the file.
  EXPECT_EQ(slurp(destination), "same\n");
}

TEST(RestoreTest, ADirectoryAtTheDestinationIsALocalFileError) {
  testing::TemporaryDirectory dir;
  auto outcome = restore_bytes(dir.path(), "x");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind(), DesktopError::Kind::local_file);
  // The error carries the offending path.
  EXPECT_EQ(*outcome.error().path(), dir.path());
}

// Only a regular file is read or compared: a FIFO would block the worker's thread for ever, a
// device would never end, and a link is not followed (not even to a file holding the same bytes).
TEST(RestoreTest, RefusesWhatIsNotARegularFileAtOnce) {
  testing::TemporaryDirectory dir;
  const fs::path fifo = dir.path() / "fifo.jsonl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  write_file(dir.path() / "chat.jsonl", "x\n");
  fs::create_symlink(dir.path() / "chat.jsonl", dir.path() / "link.jsonl");
  fs::create_symlink(dir.path() / "nowhere.jsonl", dir.path() / "dangling.jsonl");
  for (const fs::path& destination :
       {fifo, fs::path("/dev/zero"), dir.path() / "link.jsonl", dir.path() / "dangling.jsonl"}) {
    auto refused = restore_bytes(destination, "x\n");
    ASSERT_FALSE(refused) << destination;
    EXPECT_EQ(refused.error().kind(), DesktopError::Kind::invalid_restore_destination) << destination;
    EXPECT_EQ(refused.error().display(), "invalid restore destination: not a regular file: " + destination.string());
  }
  // The dangling link was not followed, so no file appeared at its target.
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere.jsonl"));
  // The refusals created nothing, and the FIFO and both links are still in place.
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"chat.jsonl", "dangling.jsonl", "fifo.jsonl", "link.jsonl"}));
}

TEST(RestoreTest, AStaleTemporaryFileOfOurProcessIdBlocksNothing) {
  testing::TemporaryDirectory dir;
  // A leftover file under the temporary name built from this process's id must not make the
  // restore fail.
  write_file(dir.path() / (".norvane-restore-" + std::to_string(::getpid()) + ".tmp"), "stale");
  auto outcome = restore_bytes(dir.path() / "chat.jsonl", "new\n");
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(slurp(dir.path() / "chat.jsonl"), "new\n");
}

TEST(RestoreTest, EightParallelRestoresIntoOneFolderAllSucceed) {
  testing::TemporaryDirectory dir;
  std::vector<std::thread> threads;
  // Each slot starts as an error, so a thread that never stored its result would fail the check
  // below. Each thread writes only its own index, so the vector needs no lock.
  std::vector<Result<RestoreOutcome, DesktopError>> outcomes(8, Unexpected(DesktopError::home_directory()));
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      // Each file gets its own byte, 'a' + i; for example, i = 2 writes 100000 'c' bytes. A mix-up
      // between files would then show in the comparison.
      outcomes[i] = restore_bytes(dir.path() / ("chat-" + std::to_string(i) + ".jsonl"), std::string(100000, 'a' + i));
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(outcomes[i]) << outcomes[i].error().display();
    EXPECT_EQ(slurp(dir.path() / ("chat-" + std::to_string(i) + ".jsonl")), std::string(100000, 'a' + i));
  }
  // Exactly eight entries means that no temporary file remains next to the restored ones.
  EXPECT_EQ(names_in(dir.path()).size(), 8u);
}

TEST(RestoreTest, TwoRestoresRacingForOneNameLeaveOneCompleteFile) {
  testing::TemporaryDirectory dir;
  fs::path destination = dir.path() / "chat.jsonl";
  std::vector<std::thread> threads;
  std::vector<Result<RestoreOutcome, DesktopError>> outcomes(2, Unexpected(DesktopError::home_directory()));
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] { outcomes[i] = restore_bytes(destination, std::string(200000, 'a' + i)); });
  }
  for (auto& thread : threads) thread.join();
  std::string kept = slurp(destination);
  ASSERT_TRUE(kept == std::string(200000, 'a') || kept == std::string(200000, 'b'));
  // `won` is 0 if the kept bytes are all 'a' and 1 if they are all 'b'. The thread whose bytes are
  // on disk must have succeeded, and the other must have failed, because it found different bytes
  // already present.
  int won = kept[0] - 'a';
  EXPECT_TRUE(outcomes[won]);
  EXPECT_FALSE(outcomes[1 - won]);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"chat.jsonl"});
}

}  // namespace
}  // namespace norvane::desktop
