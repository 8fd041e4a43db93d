#include "desktop-common/state/automation_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "common/tests/test_data.h"
#include "desktop-common/state/directory_lock.h"
#include "desktop-common/tests/record_test_util.h"
#include "common/tests/temporary_directory.h"

namespace norvane::desktop {
namespace {

namespace fs = std::filesystem;
using common_api::SourceKind;
using testing::chat_id;
using testing::chat_ref;
using Settings = AutomationSettings;

// Masking with 07777 keeps only the permission bits, so a mode compares directly with 0600 or
// 0700.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(AutomationSettingsTest, PathsAndDefaults) {
  // The settings path is taken from the state path: "/s/state.json" gives
  // "/s/state.automation.json".
  EXPECT_EQ(Settings::path_for_state("/s/state.json"), "/s/state.automation.json");
  norvane::testing::TemporaryDirectory dir;
  // A missing file loads the defaults: version 1 and upload_all false.
  Settings loaded = Settings::load(dir.path() / "state.automation.json").value();
  EXPECT_EQ(loaded, Settings{});
  EXPECT_EQ(loaded.version, 1);
  EXPECT_FALSE(loaded.upload_all);
}

TEST(AutomationSettingsTest, LoadingIsStrictAndValidates) {
  const std::string dup = R"({"source":"codex","chat_id":"a"})";
  // Unknown, missing or duplicate fields, and a chat id containing "/", fail while decoding.
  // Version 2 and a chat selected twice decode but fail validation.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"version":1,"upload_all":true,"selected":[]})", ""},
      {R"({"version":1,"upload_all":true,"selected":[],"x":1})", "decoding automation settings JSON failed: "},
      {R"({"version":1,"upload_all":true})", "decoding automation settings JSON failed: "},
      {R"({"version":1,"upload_all":true,"upload_all":true,"selected":[]})", "decoding automation settings JSON failed: "},
      {R"({"version":1,"upload_all":false,"selected":[{"source":"codex","chat_id":"a/b"}]})",
       "decoding automation settings JSON failed: "},
      {R"({"version":2,"upload_all":false,"selected":[]})", "invalid local state: unsupported or duplicate automation settings"},
      {R"({"version":1,"upload_all":false,"selected":[)" + dup + "," + dup + "]}",
       "invalid local state: unsupported or duplicate automation settings"},
  };
  norvane::testing::TemporaryDirectory dir;
  fs::path path = dir.path() / "state.automation.json";
  for (const auto& [text, expected] : cases) {
    std::ofstream(path) << text;
    auto loaded = Settings::load(path);
    std::string got = loaded.ok() ? "" : loaded.error().display();
    // Checks the message prefix, and also that success and failure agree; an empty `expected`
    // would otherwise match any error.
    EXPECT_TRUE(got.starts_with(expected) && (expected.empty() == got.empty())) << text << "\n" << got;
  }
}

TEST(AutomationSettingsTest, SelectingMovesAChatToTheEndAndDeselectingRemovesIt) {
  Settings s;
  // Selecting codex "a" again moves it behind claude-code "a" instead of adding a second entry.
  s.select(SourceKind::codex, chat_id("a"), true);
  s.select(SourceKind::claude_code, chat_id("a"), true);
  s.select(SourceKind::codex, chat_id("a"), true);
  EXPECT_EQ(s.selected, (std::vector{chat_ref(SourceKind::claude_code, "a"), chat_ref(SourceKind::codex, "a")}));
  // Deselecting a chat that was never selected changes nothing.
  s.select(SourceKind::codex, chat_id("b"), false);
  s.select(SourceKind::claude_code, chat_id("a"), false);
  EXPECT_EQ(s.selected, (std::vector{chat_ref(SourceKind::codex, "a")}));
}

TEST(AutomationSettingsTest, UpdateCreatesTheFilesPrivatelyAndWritesCompactly) {
  norvane::testing::TemporaryDirectory dir;
  fs::path path = dir.path() / "new" / "state.automation.json";
  // The "new" folder does not exist yet, so the update must create it.
  Settings written = Settings::update(path, Settings::Select{chat_ref(SourceKind::codex, "a"), true}).value();
  written = Settings::update(path, Settings::UploadAll{true}).value();
  EXPECT_TRUE(written.upload_all);
  // The keys are written in schema order with no spaces.
  EXPECT_EQ(norvane::testing::read_whole_file(path),
            R"({"version":1,"upload_all":true,"selected":[{"source":"codex","chat_id":"a"}]})");
  EXPECT_EQ(Settings::load(path).value(), written);
  // The settings file and the lock file are 0600 and the new folder is 0700; no temporary file is
  // left behind.
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(dir.path() / "new" / "state.automation.lock"), 0600u);
  EXPECT_EQ(mode_of(dir.path() / "new"), 0700u);
  EXPECT_FALSE(fs::exists(dir.path() / "new" / "state.automation.tmp"));
  // A bare file name has no parent folder and is refused.
  EXPECT_EQ(Settings::update("state.automation.json", Settings::UploadAll{true}).error().display(),
            "invalid local state: settings path has no parent");
}

TEST(AutomationSettingsTest, AnUpdateWhileAnotherProcessHoldsTheLockIsBusy) {
  norvane::testing::TemporaryDirectory dir;
  fs::path path = dir.path() / "state.automation.json";
  ASSERT_TRUE(Settings::update(path, Settings::UploadAll{false}).ok());
  std::string before = norvane::testing::read_whole_file(path);
  // The lock is held in this process. After fork the child shares this descriptor, but its update
  // opens the lock file again, and that new open file conflicts with the held lock.
  auto held = DirectoryLock::acquire(dir.path() / "state.automation.lock");
  ASSERT_TRUE(held.ok());
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // The child sends its result back through the pipe, because a failed assertion in the child
  // would not reach the parent's results.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto result = Settings::update(path, Settings::UploadAll{true});
    std::string text = result.ok() ? "updated" : result.error().display();
    (void)!::write(pipe_fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(text.starts_with("invalid local state: automation settings are busy: ")) << text;
  // A busy update must leave the file untouched.
  EXPECT_EQ(norvane::testing::read_whole_file(path), before);
  ASSERT_TRUE(held->release().ok());
  // Once the lock is released, the same update succeeds.
  EXPECT_TRUE(Settings::update(path, Settings::UploadAll{true}).ok());
}

}  // namespace
}  // namespace norvane::desktop
