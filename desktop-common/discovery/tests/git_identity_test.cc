/*
 * Tests how a directory is turned into a project identity and how git's answers are read. Each
 * test uses real repositories built in a scratch directory by GitScratch, and may put a fake `git`
 * shell script first on PATH. The cases cover a name from the origin remote, from the git
 * directory shared by worktrees, or from the canonical path outside git. They also cover rejecting
 * bad paths before git runs, reading git's exit status and output, bounding a hanging git, and
 * reading the branch and commit.
 */
#include "desktop-common/discovery/git_identity.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "async/child_process.h"
#include "desktop-common/discovery/tests/git_scratch.h"

namespace norvane::desktop {
namespace {

namespace fs = std::filesystem;

// Real repositories in a scratch directory, and a fake `git` put first on PATH where a test needs
// one.
class GitIdentityTest : public ::testing::Test, protected testing::GitScratch {
 protected:
  void TearDown() override {
    // PATH is restored only when fake_git saved it, so tests that never fake git leave it
    // untouched.
    if (saved_path_) ::setenv("PATH", saved_path_->c_str(), 1);
  }

  // Puts a `git` first on PATH that runs `script`.
  void fake_git(const std::string& script) {
    fs::path bin = root() / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "git") << "#!/bin/sh\n" << script << "\n";
    // The script needs its execute bit, or the PATH lookup would pass over it and find the real
    // git.
    fs::permissions(bin / "git", fs::perms::owner_all);
    // PATH is saved before the bin directory is prepended, so TearDown can put it back.
    saved_path_ = ::getenv("PATH");
    ::setenv("PATH", (bin.string() + ":" + *saved_path_).c_str(), 1);
  }

  std::optional<std::string> saved_path_;
};

TEST_F(GitIdentityTest, RepositoryWithOriginIsNamedByItsRemote) {
  fs::path dir = repository("app");
  // The scp-style URL is expected to come back as host/owner/repository, with the user part and
  // the ".git" suffix dropped. It is asked from "src" to show that a subdirectory resolves to its
  // repository.
  git(dir, {"remote", "add", "origin", "git@github.com:Acme/App.git"});
  fs::create_directories(dir / "src");
  auto id = project_id(dir / "src");
  ASSERT_TRUE(id.ok()) << id.error().display();
  EXPECT_EQ(*id, "repository-v2:github.com/Acme/App");
}

TEST_F(GitIdentityTest, LinkedWorktreeWithoutOriginSharesTheMainCheckoutsGitDirectory) {
  fs::path main = repository("main");
  git(main, {"worktree", "add", "-q", (root() / "linked").string()});
  auto main_id = project_id(main);
  auto linked_id = project_id(root() / "linked");
  ASSERT_TRUE(main_id.ok()) << main_id.error().display();
  ASSERT_TRUE(linked_id.ok()) << linked_id.error().display();
  // Both checkouts are expected to name the main checkout's ".git" directory, so a worktree and
  // its main checkout count as one project.
  EXPECT_EQ(*main_id, "git-dir:" + (main / ".git").string());
  EXPECT_EQ(*linked_id, *main_id);
}

TEST_F(GitIdentityTest, DirectoryOutsideGitIsNamedByItsCanonicalPath) {
  fs::create_directories(root() / "plain" / "inner");
  // The expected id is the symlink's target, so links are resolved before the path is used.
  fs::create_symlink(root() / "plain" / "inner", root() / "link");
  auto id = project_id(root() / "link");
  ASSERT_TRUE(id.ok()) << id.error().display();
  EXPECT_EQ(*id, "path:" + (root() / "plain" / "inner").string());
}

TEST_F(GitIdentityTest, BadDirectoriesFailBeforeRunningGit) {
  // If this git is ever run, it leaves a "ran" file beside itself. The final check relies on that
  // file being absent.
  fake_git("echo ran > \"$(dirname \"$0\")/ran\"; exit 0");
  struct Case {
    fs::path dir;
    const char* message;
  };
  for (const Case& c : {Case{"relative/dir", "invalid project identity: project path must be absolute"},
                        Case{root() / "missing", "invalid project identity: project path must be an existing directory"}}) {
    auto id = project_id(c.dir);
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error().display(), c.message);
  }
  EXPECT_FALSE(fs::exists(root() / "bin" / "ran"));
}

TEST_F(GitIdentityTest, GitAnswersAreReadByExitStatus) {
  struct Case {
    const char* script;
    std::optional<std::string> text;  // nothing expected
    const char* error;                // or this error
  };
  // Output is trimmed, and blank output means nothing. Exit 1 with no stderr, and exit 128 with
  // "not a git repository", also mean nothing. Any other failure becomes an error carrying the
  // exit status and stderr; for example, "warning" with exit 1 gives "(exit status: 1): warning".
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
  // The script runs whatever is in SCRIPT, so each case only changes that variable instead of
  // rewriting the file.
  fake_git("eval \"$SCRIPT\"");
  for (const Case& c : cases) {
    ::setenv("SCRIPT", c.script, 1);
    auto out = git_output(root(), "config", "--get", "remote.origin.url");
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
  // The old SIGCHLD action is put back before any assertion, so a failure does not leave it
  // ignored for later tests.
  auto out = git_output(root(), "config", "--get", "remote.origin.url");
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
    // A failed run is built directly, without a process. Each RunError kind is expected to get its
    // own wording while keeping the inner cause's text.
    Result<async::RunOutput, RunError> run = Unexpected(RunError{c.kind, Error(c.outer, Error("Input/output error"))});
    auto answer = git_answer(run);
    ASSERT_FALSE(answer.ok()) << c.outer;
    EXPECT_EQ(answer.error().display(), c.message);
  }
}

TEST_F(GitIdentityTest, HangingGitIsKilledAtTheBound) {
  // `exec` replaces the shell with sleep, so killing the child at the bound stops the sleep
  // itself.
  fake_git("exec sleep 60");
  auto out = git_output(root(), "config", "--get", "remote.origin.url", std::chrono::milliseconds(200));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().display(),
            "invalid project identity: git did not finish while identifying the project; the project's files may "
            "be on a slow or unresponsive file system");
  // The revision lookup is bounded the same way and reads the overrun as unavailable.
  EXPECT_EQ(revision_info(root(), std::chrono::milliseconds(200)), RevisionInfo(UnavailableRevision{}));
}

TEST_F(GitIdentityTest, RevisionInfoReadsBranchAndCommit) {
  fs::path dir = repository("rev");
  // The ".git" directory is accepted as well as the working directory. A full commit id is 40 hex
  // characters.
  RevisionInfo on_branch = revision_info(dir / ".git");
  ASSERT_TRUE(std::holds_alternative<GitRevision>(on_branch));
  const GitRevision& git_revision = std::get<GitRevision>(on_branch);
  EXPECT_EQ(git_revision.branch, "main");
  EXPECT_EQ(git_revision.commit.size(), 40u);

  // Once HEAD is detached, the branch is expected to be empty and the commit unchanged.
  git(dir, {"checkout", "-q", "--detach"});
  EXPECT_EQ(revision_info(dir), RevisionInfo(GitRevision{std::nullopt, git_revision.commit}));

  fs::create_directories(root() / "plain");
  EXPECT_EQ(revision_info(root() / "plain"), RevisionInfo(UnavailableRevision{}));
  EXPECT_EQ(revision_info(std::nullopt), RevisionInfo(UnavailableRevision{}));
}

}  // namespace
}  // namespace norvane::desktop
