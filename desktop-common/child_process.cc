#include "desktop-common/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace norvane::desktop {

namespace {

Error os_error(int error) { return Error(std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")"); }

}  // namespace

bool ExitStatus::success() const { return WIFEXITED(raw) && WEXITSTATUS(raw) == 0; }

std::string ExitStatus::text() const {
  if (WIFEXITED(raw)) return "exit status: " + std::to_string(WEXITSTATUS(raw));
  if (WIFSIGNALED(raw)) {
    int number = WTERMSIG(raw);
    const char* name = ::sigabbrev_np(number);
    return "signal: " + std::to_string(number) + (name ? " (SIG" + std::string(name) + ")" : std::string());
  }
  return "wait status: " + std::to_string(raw);
}

int open_pidfd(pid_t pid) {
#if defined(__linux__) && defined(SYS_pidfd_open)
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

bool send_signal(pid_t pid, int pidfd, int signal_number) {
#if defined(__linux__) && defined(SYS_pidfd_send_signal)
  if (pidfd >= 0) return ::syscall(SYS_pidfd_send_signal, pidfd, signal_number, nullptr, 0) == 0;
#endif
  (void)pidfd;
  return ::kill(pid, signal_number) == 0;
}

Result<ChildProcess> ChildProcess::spawn(const std::filesystem::path& executable,
                                         const std::vector<std::string>& arguments,
                                         const std::vector<std::string>& environment, Stdio stdio) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdio.input >= 0) posix_spawn_file_actions_adddup2(&actions, stdio.input, 0);
  if (stdio.output >= 0) posix_spawn_file_actions_adddup2(&actions, stdio.output, 1);
  if (stdio.error >= 0) posix_spawn_file_actions_adddup2(&actions, stdio.error, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
#if defined(__APPLE__)
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_CLOEXEC_DEFAULT);
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  std::vector<std::string> argv_text;
  argv_text.push_back(executable.string());
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = environment;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return Unexpected(os_error(rc));
  return ChildProcess(pid, open_pidfd(pid));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::exchange(other.pidfd_, -1)), status_(other.status_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (pidfd_ >= 0) ::close(pidfd_);
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    status_ = other.status_;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (pidfd_ >= 0) ::close(pidfd_);
}

Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
  if (status_) return status_;
  int raw = 0;
  pid_t done = ::waitpid(pid_, &raw, WNOHANG);
  if (done < 0) return Unexpected(os_error(errno));
  if (done == 0) return std::optional<ExitStatus>();
  status_ = ExitStatus{raw};
  return status_;
}

Result<ExitStatus> ChildProcess::wait() {
  if (status_) return *status_;
  int raw = 0;
  pid_t done;
  do {
    done = ::waitpid(pid_, &raw, 0);
  } while (done < 0 && errno == EINTR);
  if (done < 0) return Unexpected(os_error(errno));
  status_ = ExitStatus{raw};
  return *status_;
}

Status ChildProcess::signal(int signal_number) {
  if (status_) return fail("the process has already ended");
  if (!send_signal(pid_, pidfd_, signal_number)) return Unexpected(os_error(errno));
  return {};
}

}  // namespace norvane::desktop
