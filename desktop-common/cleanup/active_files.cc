#include "desktop-common/cleanup/active_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <memory>

#include "async/child_process.h"
#include "common/unicode.h"

namespace norvane::desktop {

namespace {

// A desktop's lsof prints several MB; far more than that would never fit a real machine.
constexpr std::size_t kCaptureLimit = std::size_t{512} << 20;
constexpr std::string_view kClaudePattern = "(^|[/[:space:]])claude(-code)?([/[:space:]]|$)";

std::string trimmed_stderr(const std::string& text) {
  return std::string(common::trim_white_space(common::lossy_utf8(text)));
}

// Runs a tool within the time bound; the reason it gave no complete answer is an ActiveChatCheck.
Result<async::RunOutput, DesktopError> run_tool(const ActivityTools& tools, std::string program,
                                                std::vector<std::string> args) {
  async::Command command;
  command.program = std::move(program);
  command.args = std::move(args);
  command.new_process_group = true;  // a hung tool's helpers go with it
  auto output = async::run_with_timeout(command, tools.time_bound, {.stdin_data = {}, .capture_limit = kCaptureLimit});
  if (!output) {
    const Error& error = output.error().error;
    bool start = output.error().kind == async::RunError::Kind::start && error.cause();
    return Unexpected(DesktopError::active_chat_check(start ? error.cause()->message() : error.chain()));
  }
  if (output->timed_out()) {
    return Unexpected(DesktopError::active_chat_check(command.program + " did not finish in time"));
  }
  if (output->stdout_truncated) {
    return Unexpected(DesktopError::active_chat_check(command.program + " printed more than could be kept"));
  }
  return std::move(output).value();
}

bool all_digits(const char* name) {
  if (*name == '\0') return false;
  for (; *name; ++name) {
    if (!std::isdigit(static_cast<unsigned char>(*name))) return false;
  }
  return true;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// Every descriptor of every process we may look at, by the inode it refers to. Processes and
// descriptors that vanish or are not ours to see are passed over: lsof reports no more.
void add_descriptor_inodes(OpenFileSet& set) {
  Dir proc(::opendir("/proc"));
  if (!proc) return;
  while (dirent* process = ::readdir(proc.get())) {
    if (!all_digits(process->d_name)) continue;
    std::string fd_dir = std::string("/proc/") + process->d_name + "/fd";
    Dir fds(::opendir(fd_dir.c_str()));
    if (!fds) continue;
    while (dirent* fd = ::readdir(fds.get())) {
      if (!all_digits(fd->d_name)) continue;
      struct stat info {};
      if (::stat((fd_dir + "/" + fd->d_name).c_str(), &info) != 0) continue;
      if (S_ISREG(info.st_mode)) set.inodes.emplace(info.st_dev, info.st_ino);
    }
  }
}

}  // namespace

bool OpenFileSet::contains(const std::filesystem::path& path) const {
  if (contains_path(path.native())) return true;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && contains_inode(info.st_dev, info.st_ino);
}

Result<OpenFileSet, DesktopError> parse_lsof_names(std::string_view output) {
  if (auto fault = common::utf8_error(output)) return Unexpected(DesktopError::active_chat_check(fault->message()));
  OpenFileSet set;
  while (!output.empty()) {
    auto end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= 2 && line[0] == 'n' && line[1] == '/') set.paths.emplace(line.substr(1));
  }
  return set;
}

Result<OpenFileSet, DesktopError> open_files(const ActivityTools& tools) {
  auto output = run_tool(tools, tools.lsof, {"-nP", "-Fn"});
  if (!output) return Unexpected(std::move(output).error());
  if (!output->status->success()) return Unexpected(DesktopError::active_chat_check(trimmed_stderr(output->stderr_data)));
  auto set = parse_lsof_names(output->stdout_data);
  if (!set) return set;
  add_descriptor_inodes(*set);
  return set;
}

Result<bool, DesktopError> is_claude_code_running(const ActivityTools& tools) {
  auto output = run_tool(tools, tools.pgrep, {"-af", std::string(kClaudePattern)});
  if (!output) return Unexpected(std::move(output).error());
  auto code = output->status->code();
  if (code == 0) return true;
  if (code == 1) return false;
  return Unexpected(DesktopError::active_chat_check(trimmed_stderr(output->stderr_data)));
}

}  // namespace norvane::desktop
