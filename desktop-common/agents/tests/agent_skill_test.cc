/*
 * Tests install_skill, which copies the bundled agent-chat-recall SKILL.md into an agent's skills
 * directory under home and keeps beside it a record, .norvane-install.json, holding the digest of
 * what it wrote. On each run the installed copy and its record decide the outcome. A missing copy
 * is installed and an identical one is left unchanged. An unedited older copy of ours is updated,
 * and a copy edited since is kept. Malformed records, wrong file types, oversized copies and
 * bundled-file problems are refused with fixed messages, and write_atomic's temporary names are
 * checked on their own.
 */
#include "desktop-common/agents/agent_skill.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "common/tests/temporary_directory.h"
#include "desktop-common/agents/tests/fake_agents.h"

namespace norvane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::FakeAgents;

// Each test has its own bundled skills directory and home; install() always targets Claude Code,
// whose copy lives at target.
class AgentSkillTest : public ::testing::Test {
 protected:
  void SetUp() override { set_source("# the skill v2\n"); }

  void set_source(const std::string& body) {
    fs::create_directories(skills / "agent-chat-recall");
    write(skills / "agent-chat-recall/SKILL.md", body);
  }
  static void write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }
  Result<SkillInstallOutcome> install() { return install_skill(skills, home, McpHost::claude_code); }
  std::string error() {
    auto r = install();
    return r ? "ok" : r.error().message();
  }
  // Installs `body` as a copy of ours (with its record), or as the user's own (without one).
  void install_copy(const std::string& body, bool with_record) {
    fs::create_directories(target);
    write(target / "SKILL.md", body);
    if (with_record) {
      ASSERT_TRUE(write_record(target, digest(body)).ok());
    }
  }
  std::string installed() const { return FakeAgents::read(target / "SKILL.md"); }
  std::string record() const { return FakeAgents::read(target / ".norvane-install.json"); }
  // The exact record text expected: compact JSON with the single key digest and no whitespace.
  std::string record_of(const std::string& body) const { return R"({"digest":")" + digest(body) + R"("})"; }

  norvane::testing::TemporaryDirectory dir;
  fs::path skills = dir.path() / "norvane-skills";
  fs::path home = dir.path() / "home";
  fs::path target = home / ".claude/skills/agent-chat-recall";
};

// The digest is compared as lowercase hex, and each agent's skill directory sits under its own
// dot-directory in home.
TEST(SkillDigest, IsLowercaseBlake3Hex) {
  EXPECT_EQ(digest(""), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  EXPECT_EQ(skill_target_directory("/h", McpHost::codex), "/h/.codex/skills/agent-chat-recall");
  EXPECT_EQ(skill_target_directory("/h", McpHost::claude_code), "/h/.claude/skills/agent-chat-recall");
}

TEST_F(AgentSkillTest, MissingDirectoryIsCreated) {
  EXPECT_EQ(install().value(), SkillInstallOutcome::installed);
  EXPECT_EQ(installed(), "# the skill v2\n");
  EXPECT_EQ(record(), record_of("# the skill v2\n"));
  struct stat info {};
  ASSERT_EQ(::stat((target / "SKILL.md").c_str(), &info), 0);
  // Only the permission bits are compared: the copy must be readable and writable by its owner
  // alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(install().value(), SkillInstallOutcome::unchanged);
}

TEST_F(AgentSkillTest, OutcomesOfAnExistingCopy) {
  struct Case {
    std::string name;
    std::string copy;
    std::optional<std::string> record;  // the record's text; none: no record
    SkillInstallOutcome outcome;
    std::string copy_after;
  };
  const std::string old = "# the skill v1\n", edited = "# my own notes\n", now = "# the skill v2\n";
  // A copy equal to ours is unchanged even without a record. A copy whose record matches its
  // digest is ours and is updated. A differing copy with no record, or one whose digest no longer
  // matches its record, is the user's and is kept.
  const Case cases[] = {
      {"identical, no record", now, std::nullopt, SkillInstallOutcome::unchanged, now},
      {"ours, unedited", old, record_of(old), SkillInstallOutcome::updated, now},
      {"edited, no record", edited, std::nullopt, SkillInstallOutcome::kept, edited},
      {"edited after our write", edited, record_of(old), SkillInstallOutcome::kept, edited},
  };
  for (const auto& c : cases) {
    fs::remove_all(home);
    install_copy(c.copy, false);
    // The record is written raw, so each case controls its exact text.
    if (c.record) write(target / ".norvane-install.json", *c.record);
    auto outcome = install();
    ASSERT_TRUE(outcome.ok()) << c.name << ": " << outcome.error().chain();
    EXPECT_EQ(*outcome, c.outcome) << c.name;
    EXPECT_EQ(installed(), c.copy_after) << c.name;
    // The record is rewritten only when the copy ends equal to the bundled one; a kept copy's
    // record stays as found, which is empty text when there was none.
    if (c.outcome == SkillInstallOutcome::unchanged || c.outcome == SkillInstallOutcome::updated) {
      EXPECT_EQ(record(), record_of(now)) << c.name;
    } else {
      EXPECT_EQ(record(), c.record.value_or("")) << c.name;
    }
  }
}

TEST_F(AgentSkillTest, Failures) {
  const std::string dir_text = target.string();
  install_copy("# old\n", false);
  // Records with an extra key, no digest, a repeated key or no JSON at all are each refused before
  // anything is written.
  for (std::string bad : {R"({"digest":"x","more":1})", R"({})", R"({"digest":"a","digest":"b"})", "not json"}) {
    write(target / ".norvane-install.json", bad);
    EXPECT_EQ(error(), "could not read " + (target / ".norvane-install.json").string()) << bad;
  }
  EXPECT_EQ(installed(), "# old\n");

  // A regular file or a symlink at the target path is refused; the symlink points at a real
  // directory and is still not followed.
  fs::remove_all(home);
  fs::create_directories(target.parent_path());
  write(target, "a file");
  EXPECT_EQ(error(), dir_text + " is not a skill directory");
  fs::remove(target);
  fs::create_directory_symlink(dir.path(), target);
  EXPECT_EQ(error(), dir_text + " is not a skill directory");
  fs::remove(target);

  // Anything but a regular SKILL.md is refused unread: a FIFO would block the reader for good.
  fs::create_directories(target);
  ASSERT_EQ(::mkfifo((target / "SKILL.md").c_str(), 0600), 0);
  EXPECT_EQ(error(), dir_text + " exists but does not contain SKILL.md");
  fs::remove(target / "SKILL.md");
  EXPECT_EQ(error(), dir_text + " exists but does not contain SKILL.md");
}

TEST_F(AgentSkillTest, OversizedInstalledCopyIsRefused) {
  fs::create_directories(target);
  { std::ofstream big(target / "SKILL.md", std::ios::binary); }
  fs::resize_file(target / "SKILL.md", kMaxSkillBytes + 1);
  EXPECT_EQ(error(), target.string() + " exists but does not contain SKILL.md");
}

TEST_F(AgentSkillTest, BundledSkillProblems) {
  set_source("");
  EXPECT_EQ(error(), "the bundled agent-chat-recall skill is empty");
  // A missing bundled file is refused with its path, keeps the underlying error as its cause, and
  // leaves the target uncreated.
  fs::remove(skills / "agent-chat-recall/SKILL.md");
  auto r = install();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "the bundled agent-chat-recall skill is unavailable at " +
                                     (skills / "agent-chat-recall/SKILL.md").string());
  EXPECT_NE(r.error().cause(), nullptr);
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(AgentSkillTest, WriteAtomicTemporaryNames) {
  fs::create_directories(target);
  const std::string prefix = ".SKILL.md.norvane-" + std::to_string(::getpid()) + "-";
  // write_atomic names its temporaries with this prefix, the process id and a counter; with
  // counters 0 to 98 taken, it must still succeed by using 99.
  for (int n = 0; n < 99; ++n) write(target / (prefix + std::to_string(n)), "left over");
  ASSERT_TRUE(write_atomic(target / "SKILL.md", "body").ok());
  EXPECT_EQ(installed(), "body");
  EXPECT_FALSE(fs::exists(target / (prefix + "99"))) << "renamed into place";
  write(target / (prefix + "99"), "left over");
  // With 0 to 99 all taken it gives up and leaves the installed copy as it was.
  auto r = write_atomic(target / "SKILL.md", "other");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "could not create a temporary skill file");
  EXPECT_EQ(installed(), "body");
  // The record's temporary name starts with two dots.
  EXPECT_TRUE(write_record(target, "d").ok());
  EXPECT_EQ(record(), R"({"digest":"d"})");
  // A bare file name has no parent to write beside, and a trailing slash leaves no file name.
  EXPECT_EQ(write_atomic("SKILL.md", "x").error().message(), "skill file has no parent directory");
  EXPECT_EQ(write_atomic(target / "", "x").error().message(), "skill file has no name");
}

}  // namespace
}  // namespace norvane::desktop
