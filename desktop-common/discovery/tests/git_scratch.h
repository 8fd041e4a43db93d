#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "async/child_process.h"

namespace norvane::desktop::testing {

// A scratch directory for real Git repositories, with git's own variables cleared so that a
// test run from inside a git hook or another repository does not leak into them.
class GitScratch {
 public:
  GitScratch() {
    std::vector<std::string> names;
    for (char** entry = environ; *entry; ++entry) {
      if (std::strncmp(*entry, "GIT_", 4) == 0) names.emplace_back(*entry, std::strchr(*entry, '=') - *entry);
    }
    for (const std::string& name : names) ::unsetenv(name.c_str());
    char pattern[] = "/tmp/norvane-git-XXXXXX";
    EXPECT_NE(::mkdtemp(pattern), nullptr);
    root_ = std::filesystem::canonical(pattern);
  }
  ~GitScratch() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }

  void git(const std::filesystem::path& dir, std::vector<std::string> args) {
    async::Command command;
    command.program = "git";
    command.args = {"-C", dir.string(), "-c", "user.name=Test", "-c", "user.email=test@example.com",
                    "-c", "init.defaultBranch=main", "-c", "commit.gpgsign=false"};
    command.args.insert(command.args.end(), args.begin(), args.end());
    auto run = async::run_with_timeout(command, std::chrono::seconds(30));
    ASSERT_TRUE(run.ok());
    ASSERT_TRUE(run->status && run->status->success()) << run->stderr_data;
  }

  // A repository with one empty commit under the scratch directory.
  std::filesystem::path repository(const std::string& name) {
    std::filesystem::path dir = root_ / name;
    std::filesystem::create_directories(dir);
    git(dir, {"init", "-q"});
    git(dir, {"commit", "-q", "--allow-empty", "-m", "first"});
    return dir;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace norvane::desktop::testing
