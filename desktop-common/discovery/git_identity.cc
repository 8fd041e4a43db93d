/*
 * Finds a directory's project identity and a checkout's revision by running git as a child process
 * under a time bound. git_command builds every call as "git -C <dir> …" with input from null and
 * an environment forcing LC_ALL=C. git_answer and command_output turn a finished or failed run
 * into an answer, no answer, or an invalid-project error. project_id tries the origin remote, then
 * the common Git directory, then the canonical path, and stops at the first that answers.
 * revision_info instead uses a lenient reader of its own that turns any failure into no answer.
 */
#include "desktop-common/discovery/git_identity.h"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "async/child_process.h"
#include "common-api/project_id.h"
#include "common/unicode.h"
#include "desktop-common/model/project_info.h"

// The process environment, walked by git_environment to copy every variable into the child's
// environment.
extern char** environ;

namespace norvane::desktop {
namespace {

namespace fs = std::filesystem;
using common::is_valid_utf8;
using common::trim_white_space;
using common::utf8_error;

// Our own environment with LC_ALL=C, so that git's messages (which are matched below) are the
// untranslated ones.
std::vector<std::string> git_environment() {
  std::vector<std::string> env;
  // Each existing LC_ALL entry is dropped so that the one appended below is the only setting. For
  // example, an environment holding LC_ALL=de_DE.UTF-8 ends with LC_ALL=C alone, and git's
  // messages stay the English texts that command_output compares.
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::strncmp(*entry, "LC_ALL=", 7) != 0) env.emplace_back(*entry);
  }
  env.emplace_back("LC_ALL=C");
  return env;
}

async::Command git_command(const fs::path& dir, std::initializer_list<std::string_view> args) {
  async::Command command;
  command.program = "git";
  // "-C <dir>" makes git act as if started in dir; the caller's arguments follow, e.g. "git -C
  // /repo config --get remote.origin.url".
  command.args = {"-C", dir.string()};
  for (std::string_view arg : args) command.args.emplace_back(arg);
  command.env = git_environment();
  command.stdin_mode = async::InputMode::null;  // never our own input: in the worker it is the request pipe
  return command;
}

// The reading of a finished git call.
Result<std::optional<std::string>, DesktopError> command_output(const async::RunOutput& output) {
  // Reached only through git_answer, after the run was started, waited for and read and did not
  // overrun its bound.
  const async::ExitStatus& status = *output.status;
  if (status.success()) {
    // Even a successful run is an error when its output is not UTF-8; the message gives the offset
    // where the valid prefix ends.
    if (auto bad = utf8_error(output.stdout_data)) {
      return Unexpected(DesktopError::invalid_project(
          "git returned invalid text while identifying the project: invalid utf-8 sequence from index " +
          std::to_string(bad->valid_up_to)));
    }
    std::string_view text = trim_white_space(output.stdout_data);
    // Blank output is treated like an unset key: no answer, so project_id falls through to its
    // next step.
    if (text.empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::string(text));
  }
  // "git config --get" exits with 1 and prints nothing when the key is unset; that is no answer
  // rather than an error.
  if (status.code() == 1 && output.stderr_data.empty()) return std::optional<std::string>();
  // A directory outside any repository gives 128 with this message. Matching the text only works
  // because LC_ALL=C keeps it untranslated.
  if (status.code() == 128 && output.stderr_data.starts_with("fatal: not a git repository (")) {
    return std::optional<std::string>();
  }
  // Every other ending is an error carrying git's exit status and its trimmed error output.
  std::string error = path_text(output.stderr_data);
  return Unexpected(DesktopError::invalid_project("git failed while identifying the project (" + status.to_string() +
                                                  "): " + std::string(trim_white_space(error))));
}

// The identity is checked by parsing it, but the original text is what is returned.
Result<std::string, DesktopError> checked_identity(std::string text) {
  auto id = common_api::ProjectId::from_str(text);
  if (!id.ok()) return Unexpected(DesktopError::invalid_project(std::string(id.error().message())));
  return text;
}

}  // namespace

Result<std::optional<std::string>, DesktopError> git_answer(const Result<async::RunOutput, async::RunError>& run) {
  if (!run.ok()) {
    // The system's reason, without the run's own "could not … git".
    const Error& error = run.error().error;
    std::string cause = error.cause() ? error.cause()->message() : error.message();
    switch (run.error().kind) {
      // A start failure breaks out of the switch to the general "could not run git" message after
      // it, as would any kind not listed here.
      case async::RunError::Kind::start: break;
      case async::RunError::Kind::wait:
        return Unexpected(DesktopError::invalid_project("could not wait for git while identifying the project: " + cause));
      case async::RunError::Kind::read:
        return Unexpected(DesktopError::invalid_project("could not read git output while identifying the project: " + cause));
    }
    return Unexpected(DesktopError::invalid_project("could not run git to identify the project: " + cause));
  }
  // An overrun is reported before the exit status is looked at, so a killed git never reaches
  // command_output.
  if (run->timed_out()) {
    return Unexpected(DesktopError::invalid_project(
        "git did not finish while identifying the project; the project's files may be on a slow or unresponsive file system"));
  }
  return command_output(*run);
}

Result<std::optional<std::string>, DesktopError> git_output(const fs::path& dir, std::string_view arg1,
                                                            std::string_view arg2, std::string_view arg3,
                                                            std::chrono::milliseconds time_bound) {
  return git_answer(async::run_with_timeout(git_command(dir, {arg1, arg2, arg3}), time_bound));
}

Result<std::string, DesktopError> project_id(const fs::path& dir, std::chrono::milliseconds time_bound) {
  // A relative path is rejected before any git call. is_directory takes an error_code, so a
  // missing or unreadable path gives this same error instead of throwing.
  if (!dir.is_absolute()) return Unexpected(DesktopError::invalid_project("project path must be absolute"));
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    return Unexpected(DesktopError::invalid_project("project path must be an existing directory"));
  }
  auto remote = git_output(dir, "config", "--get", "remote.origin.url", time_bound);
  if (!remote.ok()) return Unexpected(std::move(remote).error());
  if (*remote) {
    auto id = common_api::project_id_from_remote(**remote);
    if (!id.ok()) return Unexpected(DesktopError::invalid_project(std::string(id.error().message())));
    return id->str();
  }
  // With an absolute path format, git names the common Git directory, which every linked worktree
  // shares. Canonicalising it resolves links, so each worktree of one repository gets the same
  // identity.
  auto common_dir = git_output(dir, "rev-parse", "--path-format=absolute", "--git-common-dir", time_bound);
  if (!common_dir.ok()) return Unexpected(std::move(common_dir).error());
  if (*common_dir) {
    fs::path canonical = fs::canonical(fs::path(**common_dir), ec);
    // A common directory that git names but that cannot be canonicalised is a local-file error on
    // that path.
    if (ec) return Unexpected(DesktopError::local_file(**common_dir, ec));
    return checked_identity("git-dir:" + canonical.string());
  }
  // Outside any repository, the identity falls back to the directory itself, e.g. "path:" followed
  // by the canonical form of /home/u/work.
  fs::path canonical = fs::canonical(dir, ec);
  if (ec) return Unexpected(DesktopError::local_file(dir, ec));
  return checked_identity("path:" + canonical.string());
}

RevisionInfo revision_info(const std::optional<fs::path>& path, std::chrono::milliseconds time_bound) {
  if (!path) return UnavailableRevision{};
  fs::path dir = *path;
  // A path ending in ".git" names the repository's metadata, so git runs in its parent, e.g.
  // /repo/.git becomes /repo.
  if (dir.filename() == ".git") dir = dir.parent_path();
  // The answer of one call, or nothing on any failure, overrun or blank output.
  auto ask = [&](std::initializer_list<std::string_view> args) -> std::optional<std::string> {
    async::Command command = git_command(dir, args);
    // Leaving the environment unset passes the process's own, because no git message is matched
    // here.
    command.env.reset();  // the process environment unchanged
    auto run = async::run_with_timeout(command, time_bound);
    if (!run.ok() || run->timed_out() || !run->status->success()) return std::nullopt;
    if (!is_valid_utf8(run->stdout_data)) return std::nullopt;
    std::string_view text = trim_white_space(run->stdout_data);
    if (text.empty()) return std::nullopt;
    return std::string(text);
  };
  // Without a resolvable HEAD commit, such as outside a repository or in a repository with no
  // commits, the whole revision is unavailable.
  auto commit = ask({"rev-parse", "--verify", "HEAD"});
  if (!commit) return UnavailableRevision{};
  // With --quiet, symbolic-ref fails silently on a detached HEAD, so ask gives no branch. --short
  // yields "main" rather than "refs/heads/main".
  return GitRevision{ask({"symbolic-ref", "--quiet", "--short", "HEAD"}), std::move(*commit)};
}

}  // namespace norvane::desktop
