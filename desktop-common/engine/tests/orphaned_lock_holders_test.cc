#include "desktop-common/engine/orphaned_lock_holders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "async/child_process.h"
#include "async/tests/loop.h"
#include "common/tests/processes.h"
#include "common/tests/temporary_directory.h"
#include "desktop-common/state/directory_lock.h"

namespace norvane::desktop {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A process left holding `lock_file` locked as its standard input by a shell that has ended, as an
// engine is left by a worker that died; it ignores SIGTERM when `deaf`. Its pid.
pid_t leave_orphan_holding(const fs::path& lock_file, bool deaf) {
  // Closed here as a killed owner's is, without unlocking (which would unlock the orphan's too).
  async::UniqueFd lock(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  EXPECT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
  const std::string script = std::string("exec 3<&0; (") + (deaf ? "trap '' TERM; " : "") +
                             "exec sleep 600) 0<&3 3<&- >/dev/null 2>&1 & echo $!";
  auto shell = async::Child::spawn(async::Command{
      .program = "/bin/sh", .args = {"-c", script}, .stdin_mode = async::InputMode::fd, .stdin_fd = lock.get()});
  EXPECT_TRUE(shell.ok());
  std::string out;
  char chunk[64];
  async::UniqueFd stdout_pipe = shell->take_stdout();
  for (ssize_t n; (n = ::read(stdout_pipe.get(), chunk, sizeof chunk)) > 0;) {
    out.append(chunk, static_cast<std::size_t>(n));
  }
  EXPECT_TRUE(shell->wait().ok());
  return static_cast<pid_t>(std::stol(out));
}

// Whether the lock can be taken now; it is given back at once.
bool free_lock(const fs::path& lock_file) { return DirectoryLock::acquire(lock_file).ok(); }

// The lock may be named through a link to its folder: the holder's descriptor names it resolved.
TEST(OrphanedLockHoldersTest, AnOrphanIsEndedSoThatTheLockCanBeTaken) {
  for (bool deaf : {false, true}) {
    SCOPED_TRACE(deaf ? "ignores SIGTERM, lock named through a link" : "stops on SIGTERM");
    norvane::testing::TemporaryDirectory dir;
    fs::create_directories(dir.path() / "state");
    fs::create_directory_symlink(dir.path() / "state", dir.path() / "linked");
    const fs::path lock_file = dir.path() / "state" / "helper.lock";
    const pid_t orphan = leave_orphan_holding(lock_file, deaf);
    ASSERT_FALSE(free_lock(lock_file));

    auto orphans = orphaned_lock_holders(deaf ? dir.path() / "linked" / "helper.lock" : lock_file);
    ASSERT_TRUE(orphans.ok()) << orphans.error().chain();
    ASSERT_EQ(orphans->size(), 1u);
    EXPECT_EQ(orphans->front().pid, orphan);
    async::testing::Loop loop;
    auto ended = loop.block_on(end_orphaned_holders(std::move(*orphans), 200ms, 30s));
    EXPECT_TRUE(ended.ok()) << ended.error().chain();
    EXPECT_FALSE(norvane::testing::running(orphan));
    EXPECT_TRUE(free_lock(lock_file));
    if (norvane::testing::running(orphan)) ::kill(orphan, SIGKILL);
  }
}

// A live owner keeps its lock and its helper: this process holds the lock, and a helper it started
// has it as its standard input. So does a holder that is not our helper at all.
TEST(OrphanedLockHoldersTest, ALockALiveOwnerHoldsIsLeftAlone) {
  norvane::testing::TemporaryDirectory dir;
  const fs::path lock_file = dir.path() / "helper.lock";
  auto lock = DirectoryLock::acquire(lock_file);
  ASSERT_TRUE(lock.ok());
  auto helper = async::Child::spawn(
      async::Command{.program = "sleep", .args = {"600"}, .stdin_mode = async::InputMode::fd, .stdin_fd = lock->fd()});
  ASSERT_TRUE(helper.ok());

  auto orphans = orphaned_lock_holders(lock_file);
  ASSERT_TRUE(orphans.ok()) << orphans.error().chain();
  EXPECT_TRUE(orphans->empty());

  // Our own lock alone, without a helper, is no orphan's either.
  ASSERT_TRUE(helper->kill(SIGKILL).ok());
  ASSERT_TRUE(helper->wait().ok());
  orphans = orphaned_lock_holders(lock_file);
  ASSERT_TRUE(orphans.ok()) << orphans.error().chain();
  EXPECT_TRUE(orphans->empty());
  EXPECT_FALSE(free_lock(lock_file));
}

}  // namespace
}  // namespace norvane::desktop
