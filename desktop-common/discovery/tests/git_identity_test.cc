#include "desktop-common/discovery/git_identity.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "async/child_process.h"
#include "common/tests/temporary_directory.h"

extern char** environ;

namespace norvane::desktop {
namespace {

namespace fs = std::filesystem;

// A scratch directory with git's own variables cleared, so that a test run from inside a git
// hook or another repository does not leak into the repositories made here.
class GitIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> names;
    for (char** entry = environ; *entry; ++entry) {
      if (std::strncmp(*entry, "GIT_", 4) == 0) names.emplace_back(*entry, std::strchr(*entry, '=') - *entry);
    }
    for (const std::string& name : names) ::unsetenv(name.c_str());
  }
  void TearDown() override {
    if (saved_path_) ::setenv("PATH", saved_path_->c_str(), 1);
  }

  void git(const fs::path& dir, std::vector<std::string> args) {
    async::Command command;
    command.program = "git";
    command.args = {"-C", dir.string(), "-c", "user.name=Test", "-c", "user.email=test@example.com",
                    "-c", "init.defaultBranch=main", "-c", "commit.gpgsign=false"};
    command.args.insert(command.args.end(), args.begin(), args.end());
    auto run = async::run_with_timeout(command, std::chrono::seconds(30));
    ASSERT_TRUE(run.ok());
    ASSERT_TRUE(run->status && run->status->success()) << run->stderr_data;
  }

  fs::path repository(const std::string& name) {
    fs::path dir = root_ / name;
    fs::create_directories(dir);
    git(dir, {"init", "-q"});
    git(dir, {"commit", "-q", "--allow-empty", "-m", "first"});
    return dir;
  }

  // Puts a `git` first on PATH that runs `script`.
  void fake_git(const std::string& script) {
    fs::path bin = root_ / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "git") << "#!/bin/sh\n" << script << "\n";
    fs::permissions(bin / "git", fs::perms::owner_all);
    saved_path_ = ::getenv("PATH");
    ::setenv("PATH", (bin.string() + ":" + *saved_path_).c_str(), 1);
  }

  norvane::testing::TemporaryDirectory scratch_{"norvane-git"};
  fs::path root_ = scratch_.path();
  std::optional<std::string> saved_path_;
};

TEST_F(GitIdentityTest, RepositoryWithOriginIsNamedByItsRemote) {
  fs::path dir = repository("app");
  git(dir, {"remote", "add", "origin", "git@github.com:Acme/App.git"});
  fs::create_directories(dir / "src");
  auto id = project_id(dir / "src");
  ASSERT_TRUE(id.ok()) << id.error().display();
  EXPECT_EQ(*id, "repository-v2:github.com/Acme/App");
}

TEST_F(GitIdentityTest, LinkedWorktreeWithoutOriginSharesTheMainCheckoutsGitDirectory) {
  fs::path main = repository("main");
  git(main, {"worktree", "add", "-q", (root_ / "linked").string()});
  auto main_id = project_id(main);
  auto linked_id = project_id(root_ / "linked");
  ASSERT_TRUE(main_id.ok()) << main_id.error().display();
  ASSERT_TRUE(linked_id.ok()) << linked_id.error().display();
  EXPECT_EQ(*main_id, "git-dir:" + (main / ".git").string());
  EXPECT_EQ(*linked_id, *main_id);
}

TEST_F(GitIdentityTest, DirectoryOutsideGitIsNamedByItsCanonicalPath) {
  fs::create_directories(root_ / "plain" / "inner");
  fs::create_symlink(root_ / "plain" / "inner", root_ / "link");
  auto id = project_id(root_ / "link");
  ASSERT_TRUE(id.ok()) << id.error().display();
  EXPECT_EQ(*id, "path:" + (root_ / "plain" / "inner").string());
}

TEST_F(GitIdentityTest, BadDirectoriesFailBeforeRunningGit) {
  fake_git("echo ran > \"$(dirname \"$0\")/ran\"; exit 0");
  struct Case {
    fs::path dir;
    const char* message;
  };
  for (const Case& c : {Case{"relative/dir", "invalid project identity: project path must be absolute"},
                        Case{root_ / "missing", "invalid project identity: project path must be an existing directory"}}) {
    auto id = project_id(c.dir);
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error().display(), c.message);
  }
  EXPECT_FALSE(fs::exists(root_ / "bin" / "ran"));
}

TEST_F(GitIdentityTest, GitAnswersAreReadByExitStatus) {
  struct Case {
    const char* script;
    std::optional<std::string> text;  // nothing expected
    const char* error;                // or this error
  };
  const Case cases[] = {
      {"echo '  origin-url  '", "origin-url", nullptr},
      {"printf '   \\n'", std::nullopt, nullptr},
      {"exit 1", std::nullopt, nullptr},
      {"echo 'fatal: not a git repository (or any parent)' >&2; exit 128", std::nullopt, nullptr},
      {"echo 'warning' >&2; exit 1", std::nullopt,
       "invalid project identity: git failed while identifying the project (exit status: 1): warning"},
      {"echo 'fatal: bad' >&2; exit 128", std::nullopt,
       "invalid project identity: git failed while identifying the project (exit status: 128): fatal: bad"},
  };
  fake_git("eval \"$SCRIPT\"");
  for (const Case& c : cases) {
    ::setenv("SCRIPT", c.script, 1);
    auto out = git_output(root_, "config", "--get", "remote.origin.url");
    if (c.error) {
      ASSERT_FALSE(out.ok()) << c.script;
      EXPECT_EQ(out.error().display(), c.error);
    } else {
      ASSERT_TRUE(out.ok()) << c.script << ": " << out.error().display();
      EXPECT_EQ(*out, c.text) << c.script;
    }
  }
  ::unsetenv("SCRIPT");
}

TEST_F(GitIdentityTest, AGitWhoseEndingCannotBeLearnedIsReportedAsSuch) {
  fake_git("exit 0");
  // With SIGCHLD ignored the system reaps git itself, so asking for its status fails.
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &saved), 0);
  auto out = git_output(root_, "config", "--get", "remote.origin.url");
  ::sigaction(SIGCHLD, &saved, nullptr);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().display(),
            "invalid project identity: could not wait for git while identifying the project: No child processes "
            "(os error 10)");
}

TEST(GitAnswerTest, RunsWithoutAnEndingNameWhatFailed) {
  using async::RunError;
  struct Case {
    RunError::Kind kind;
    const char* outer;
    const char* message;
  };
  const Case cases[] = {
      {RunError::Kind::start, "could not start git",
       "invalid project identity: could not run git to identify the project: Input/output error"},
      {RunError::Kind::wait, "could not wait for git",
       "invalid project identity: could not wait for git while identifying the project: Input/output error"},
      {RunError::Kind::read, "could not read the output of git",
       "invalid project identity: could not read git output while identifying the project: Input/output error"},
  };
  for (const Case& c : cases) {
    Result<async::RunOutput, RunError> run = Unexpected(RunError{c.kind, Error(c.outer, Error("Input/output error"))});
    auto answer = git_answer(run);
    ASSERT_FALSE(answer.ok()) << c.outer;
    EXPECT_EQ(answer.error().display(), c.message);
  }
}

TEST_F(GitIdentityTest, HangingGitIsKilledAtTheBound) {
  fake_git("exec sleep 60");
  auto out = git_output(root_, "config", "--get", "remote.origin.url", std::chrono::milliseconds(200));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().display(),
            "invalid project identity: git did not finish while identifying the project; macOS may be waiting for "
            "file access approval");
  // The revision lookup is bounded the same way and reads the overrun as unavailable.
  EXPECT_EQ(revision_info(root_, std::chrono::milliseconds(200)), RevisionInfo(UnavailableRevision{}));
}

TEST_F(GitIdentityTest, RevisionInfoReadsBranchAndCommit) {
  fs::path dir = repository("rev");
  RevisionInfo on_branch = revision_info(dir / ".git");
  ASSERT_TRUE(std::holds_alternative<GitRevision>(on_branch));
  const GitRevision& git_revision = std::get<GitRevision>(on_branch);
  EXPECT_EQ(git_revision.branch, "main");
  EXPECT_EQ(git_revision.commit.size(), 40u);

  git(dir, {"checkout", "-q", "--detach"});
  EXPECT_EQ(revision_info(dir), RevisionInfo(GitRevision{std::nullopt, git_revision.commit}));

  fs::create_directories(root_ / "plain");
  EXPECT_EQ(revision_info(root_ / "plain"), RevisionInfo(UnavailableRevision{}));
  EXPECT_EQ(revision_info(std::nullopt), RevisionInfo(UnavailableRevision{}));
}

}  // namespace
}  // namespace norvane::desktop
