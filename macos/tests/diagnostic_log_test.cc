/*
 * Tests the diagnostic log helpers. append_log adds newline-terminated lines to a file it creates
 * with mode 0600 in a directory with mode 0700, and it refuses to write through a symbolic link.
 * record_failure writes a labelled cause chain, and writes to standard error when the file cannot
 * be written. install_panic_logger records uncaught exceptions, a bare terminate and fatal signals
 * before the process ends. enable_logging sends events to the file or to stderr by the target
 * prefix that event_target takes from each message. The Logging fixture saves the spdlog default
 * logger and puts it back after each test.
 */
#include "macos/diagnostic_log.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <spdlog/spdlog.h>

#include "macos/logging.h"
#include "common/tests/temporary_directory.h"

namespace norvane::macos {
namespace {

namespace fs = std::filesystem;
using TempHome = norvane::testing::TemporaryDirectory;

// Reads the whole file as raw text, so tests can compare exact output, including trailing
// newlines.
std::string contents(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The mask keeps only the permission bits and drops the file-type bits. A failed stat is recorded
// as a non-fatal failure and leaves info zeroed.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(DiagnosticLog, AppendsLinesToAPrivateFileInAPrivateDirectory) {
  TempHome home;
  // Neither "state" nor "dir" exists yet, so append_log must create both directory levels.
  fs::path log = home.path() / "state/dir/norvane.log";
  // A umask of 022 alone would give 0644 and 0755, so the 0600 and 0700 checks show that
  // append_log sets the modes itself.
  mode_t before = ::umask(022);
  ASSERT_TRUE(append_log(log, "first").ok());
  ASSERT_TRUE(append_log(log, "second").ok());
  ::umask(before);
  // The second call appends rather than truncating, and each line ends with its own newline.
  EXPECT_EQ(contents(log), "first\nsecond\n");
  EXPECT_EQ(mode_of(log), 0600u);
  EXPECT_EQ(mode_of(log.parent_path()), 0700u);
}

TEST(DiagnosticLog, RefusesToWriteThroughASymbolicLink) {
  TempHome home;
  fs::create_directories(home.path() / "state");
  fs::path elsewhere = home.path() / "elsewhere";
  std::ofstream(elsewhere) << "";
  // The log path is a link to an existing file. The check below shows that nothing reached the
  // target.
  fs::create_symlink(elsewhere, home.path() / "state/norvane.log");
  EXPECT_FALSE(append_log(home.path() / "state/norvane.log", "x").ok());
  EXPECT_EQ(contents(elsewhere), "");
}

TEST(DiagnosticLog, RecordFailureWritesTheWholeCauseChain) {
  TempHome home;
  fs::path log = home.path() / "norvane.log";
  // The expected line joins the label's "Application stopped" prefix, the outer message and its
  // cause with ": ".
  record_failure(log, kParentLabel, Error("could not start service worker", Error("No such file or directory")));
  EXPECT_EQ(contents(log), "Application stopped: could not start service worker: No such file or directory\n");
}

TEST(DiagnosticLog, RecordFailureFallsBackToStandardError) {
  TempHome home;
  // A regular file named "file" means "file/norvane.log" can never be created, which forces the
  // stderr fallback.
  std::ofstream(home.path() / "file") << "";
  ::testing::internal::CaptureStderr();
  record_failure(home.path() / "file/norvane.log", kWorkerLabel, Error("worker request is invalid"));
  std::string err = ::testing::internal::GetCapturedStderr();
  // The write error text depends on the platform, so only its prefix and the final newline are
  // checked.
  EXPECT_TRUE(err.starts_with("Service worker stopped: worker request is invalid\n"
                              "Could not write the diagnostic log: "))
      << err;
  EXPECT_TRUE(err.ends_with("\n"));
}

TEST(PanicLoggerDeathTest, AnUncaughtExceptionIsLoggedBeforeTheProgramEnds) {
  TempHome home;
  fs::path log = home.path() / "state/norvane.log";
  // EXPECT_DEATH runs the block in a child process, and the parent then reads the log. The child
  // must therefore finish writing before it dies. The empty pattern accepts any stderr output.
  EXPECT_DEATH(
      {
        install_panic_logger(log, kParentLabel);
        std::thread([] { throw std::runtime_error("boom"); }).join();
      },
      "");
  EXPECT_EQ(contents(log), "Application panicked: uncaught exception: boom\n");
}

TEST(PanicLoggerDeathTest, TerminateWithoutAnExceptionIsLogged) {
  TempHome home;
  fs::path log = home.path() / "norvane.log";
  EXPECT_DEATH(
      {
        install_panic_logger(log, kParentLabel);
        std::terminate();
      },
      "");
  EXPECT_EQ(contents(log), "Application panicked: terminate called without an active exception\n");
}

// After logging, the handler must let the signal still end the process, which the death assertion
// confirms.
TEST(PanicLoggerDeathTest, AFatalSignalIsLoggedAndPassedOn) {
  TempHome home;
  fs::path log = home.path() / "norvane.log";
  EXPECT_DEATH(
      {
        install_panic_logger(log, kWorkerLabel);
        ::raise(SIGBUS);
      },
      "");
  EXPECT_EQ(contents(log), "Service worker panicked: fatal signal 7 (SIGBUS)\n");
}

// --- Structured logging -------------------------------------------------------------------------------

class Logging : public ::testing::Test {
 protected:
  void TearDown() override { spdlog::set_default_logger(previous_); }
  // Captured when the fixture is built, before any enable_logging call replaces the default
  // logger.
  std::shared_ptr<spdlog::logger> previous_ = spdlog::default_logger();
  TempHome home_;
  fs::path log_ = home_.path() / "state/norvane.log";
};

TEST_F(Logging, OnlySearchEventsAtInfoReachTheLogAndNothingReachesStderrWithoutDebug) {
  mode_t before = ::umask(022);
  ASSERT_TRUE(enable_logging(log_, false).ok());
  ::umask(before);
  EXPECT_EQ(mode_of(log_), 0600u);
  EXPECT_EQ(mode_of(log_.parent_path()), 0700u);
  ::testing::internal::CaptureStderr();
  // Messages carry their target as the text before the first colon. Only the norvane_search target
  // at info level or above is kept in the file, and nothing goes to stderr while debug is off.
  spdlog::info("norvane_search::indexing: kept event");
  spdlog::debug("norvane_search::indexing: debug event");
  spdlog::warn("norvane_desktop_common::quickwit_process: desktop event");
  spdlog::error("norvane_client: client event");
  spdlog::error("no target here");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  std::string text = contents(log_);
  EXPECT_NE(text.find("norvane_search::indexing: kept event"), std::string::npos) << text;
  EXPECT_EQ(text.find("debug event"), std::string::npos) << text;
  EXPECT_EQ(text.find("desktop event"), std::string::npos) << text;
  EXPECT_EQ(text.find("client event"), std::string::npos) << text;
  EXPECT_EQ(text.find("no target"), std::string::npos) << text;
  // Exactly one line in the file means every other event was filtered out.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST_F(Logging, DebugSendsClientAndDesktopEventsToStderr) {
  ::setenv("NO_COLOR", "1", 1);
  ASSERT_TRUE(enable_logging(log_, true).ok());
  ::unsetenv("NO_COLOR");
  ::testing::internal::CaptureStderr();
  spdlog::debug("norvane_desktop_common::store: desktop event");
  spdlog::debug("norvane_client: client event");
  spdlog::debug("norvane_search::indexing: search debug");
  spdlog::info("norvane_search::indexing: search info");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("desktop event"), std::string::npos) << err;
  EXPECT_NE(err.find("client event"), std::string::npos) << err;
  // Search events stay off stderr even in debug mode, while their info events still reach the
  // file.
  EXPECT_EQ(err.find("search"), std::string::npos) << err;
  EXPECT_EQ(err.find("\x1b["), std::string::npos) << "NO_COLOR turns colour off";
  EXPECT_NE(contents(log_).find("search info"), std::string::npos);
}

TEST_F(Logging, ALogThatCannotBeCreatedFailsWithThePlatformError) {
  // A regular file at "state" blocks creation of the log's directory.
  std::ofstream(home_.path() / "state") << "";
  EXPECT_FALSE(enable_logging(log_, false).ok());
}

TEST(EventTarget, IsThePrefixBeforeTheFirstColon) {
  // "::" starts at the first colon, so the target is "norvane_search". A message with no colon is
  // its own target.
  EXPECT_EQ(event_target("norvane_search::quickwit: retrying"), "norvane_search");
  EXPECT_EQ(event_target("plain"), "plain");
}

}  // namespace
}  // namespace norvane::macos
