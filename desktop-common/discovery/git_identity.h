#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "async/child_process.h"
#include "common/result.h"
#include "desktop-common/desktop_error.h"
#include "desktop-common/model/chat_entry.h"

// Project and revision identity read from the `git` program. Every call runs git with its input
// from /dev/null and a time bound, so a git waiting on a slow or guarded mount never pins the
// calling thread for long. The calls block; run them on a pool for blocking work.
namespace norvane::desktop {

// The time any one git call may take.
inline constexpr std::chrono::seconds kGitTimeBound{5};

// Runs `git -C <dir> <arg1> <arg2> <arg3>` with LC_ALL=C. Gives its trimmed output, or nothing
// when git has no answer for this directory (an unset configuration key, or not a repository);
// any other ending is an invalid-project error.
Result<std::optional<std::string>, DesktopError> git_output(const std::filesystem::path& dir, std::string_view arg1,
                                                            std::string_view arg2, std::string_view arg3,
                                                            std::chrono::milliseconds time_bound = kGitTimeBound);

// How `git_output` reads one git run: its answer, or the invalid-project error for a run that
// could not be started, waited for or read, that overran its bound, or that git failed.
Result<std::optional<std::string>, DesktopError> git_answer(const Result<async::RunOutput, async::RunError>& run);

// The stable identity of the project a directory belongs to: "repository-v2:" from its origin
// remote, else "git-dir:" and the repository's canonical common Git directory (shared by every
// linked worktree), else "path:" and the directory's canonical path.
Result<std::string, DesktopError> project_id(const std::filesystem::path& dir,
                                             std::chrono::milliseconds time_bound = kGitTimeBound);

// The branch and commit of the checkout at `path` (its parent when the path names a ".git"
// directory). Never fails: no path, a directory outside Git, a git that fails or overruns its
// bound all give the unavailable revision; a detached checkout gives no branch.
RevisionInfo revision_info(const std::optional<std::filesystem::path>& path,
                           std::chrono::milliseconds time_bound = kGitTimeBound);

}  // namespace norvane::desktop
