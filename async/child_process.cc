/*
 * Starts child processes with posix_spawn and tracks them until they are reaped. spawn gathers
 * file actions and attributes for the standard streams, working directory, leftover descriptors
 * and signal state, runs the program, and keeps our pipe ends and a pidfd in a Child. Reaping goes
 * through waitpid, and checking without reaping goes through waitid with WNOWAIT; the async wait
 * sleeps until a pidfd becomes readable, or polls at a fixed tick. Once status_ is set, killing or
 * signalling the child does nothing, and an unreaped Child is killed and reaped when destroyed or
 * overwritten.
 */
#include "async/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "async/detail/exit_fd.h"
#include "async/time.h"
#include "common/os_error.h"

// The calling process's environment, passed to the child when the command gives no env of its own.
extern char** environ;

namespace norvane::async {
namespace {

// posix_spawn's two configuration objects, destroyed on every path.
struct SpawnConfig {
  SpawnConfig() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
  }
  ~SpawnConfig() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

struct Pipe {
  UniqueFd read, write;
};

// Both ends are close-on-exec, so only a descriptor that the file actions duplicate onto 0, 1 or 2
// survives into the child.
Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Unexpected(os_error(errno));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Points `target` (1 or 2) of the child at a pipe, /dev/null, `given` or nothing; keeps our end.
int connect_output(SpawnConfig& config, OutputMode mode, int target, Pipe& pipe, int given) {
  // Returns 0 or the errno value from the file-action call, which Child::spawn chains: each later
  // step runs only while rc is 0.
  switch (mode) {
    case OutputMode::pipe:
      return ::posix_spawn_file_actions_adddup2(&config.actions, pipe.write.get(), target);
    case OutputMode::fd:
      return ::posix_spawn_file_actions_adddup2(&config.actions, given, target);
    case OutputMode::null:
      return ::posix_spawn_file_actions_addopen(&config.actions, target, "/dev/null", O_WRONLY, 0);
    case OutputMode::inherit:
      return 0;
  }
  return EINVAL;
}

// Through the pidfd when there is one; 0 or the errno. A pid of 0 or less would name a group
// or every process we may signal, never one child: refused.
int signal_process(pid_t pid, int pidfd, int signal) {
  if (pid <= 0) return ESRCH;
#ifdef SYS_pidfd_send_signal
  // Preferred over kill because a pidfd keeps naming this process if its id is reused; a failure
  // returns errno without falling back.
  if (pidfd >= 0) return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0 ? 0 : errno;
#else
  (void)pidfd;
#endif
  return ::kill(pid, signal) == 0 ? 0 : errno;
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGKILL: return "SIGKILL";
    case SIGUSR1: return "SIGUSR1";
    case SIGSEGV: return "SIGSEGV";
    case SIGUSR2: return "SIGUSR2";
    case SIGPIPE: return "SIGPIPE";
    case SIGALRM: return "SIGALRM";
    case SIGTERM: return "SIGTERM";
    case SIGXCPU: return "SIGXCPU";
    case SIGXFSZ: return "SIGXFSZ";
    case SIGVTALRM: return "SIGVTALRM";
    case SIGPROF: return "SIGPROF";
    case SIGIO: return "SIGIO";
    case SIGSYS: return "SIGSYS";
#ifdef SIGSTKFLT
    case SIGSTKFLT: return "SIGSTKFLT";
#endif
#ifdef SIGPWR
    case SIGPWR: return "SIGPWR";
#endif
    default: return nullptr;
  }
}

}  // namespace

bool ExitStatus::success() const { return WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }

std::optional<int> ExitStatus::code() const {
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  return std::nullopt;
}

std::optional<int> ExitStatus::signal() const {
  if (WIFSIGNALED(status_)) return WTERMSIG(status_);
  return std::nullopt;
}

std::string ExitStatus::to_string() const {
  // An exit code wins; otherwise a terminating signal is shown, named when known and marked on a
  // core dump; anything else, such as a stop, prints raw.
  if (auto c = code()) return "exit status: " + std::to_string(*c);
  if (auto s = signal()) {
    std::string text = "signal: " + std::to_string(*s);
    if (const char* name = signal_name(*s)) text += std::string(" (") + name + ")";
    if (WCOREDUMP(status_)) text += " (core dumped)";
    return text;
  }
  return "unrecognized wait status: " + std::to_string(status_);
}

// Everything that can fail before a process exists happens first, and SpawnConfig and the pipes
// clean up on each early return.
Result<Child> Child::spawn(const Command& command) {
  auto failed = [&](int error) {
    return Unexpected(Error("could not start " + command.program, os_error(error)));
  };
  SpawnConfig config;
  Pipe in, out, err;
  // Pipes exist only for pipe-mode streams; the others stay empty, so the matching Child fields do
  // too.
  if (command.stdin_mode == InputMode::pipe) {
    auto p = make_pipe();
    if (!p) return Unexpected(Error("could not start " + command.program, p.error()));
    in = std::move(*p);
  }
  for (auto [mode, pipe] : {std::pair{command.stdout_mode, &out}, std::pair{command.stderr_mode, &err}}) {
    if (mode != OutputMode::pipe) continue;
    auto p = make_pipe();
    if (!p) return Unexpected(Error("could not start " + command.program, p.error()));
    *pipe = std::move(*p);
  }

  // rc carries the first errno from the configuration calls; each later call runs only while it is
  // still 0, and one check below reports it.
  int rc = 0;
  switch (command.stdin_mode) {
    case InputMode::null:
      rc = ::posix_spawn_file_actions_addopen(&config.actions, 0, "/dev/null", O_RDONLY, 0);
      break;
    case InputMode::pipe:
      rc = ::posix_spawn_file_actions_adddup2(&config.actions, in.read.get(), 0);
      break;
    case InputMode::fd:
      rc = ::posix_spawn_file_actions_adddup2(&config.actions, command.stdin_fd, 0);
      break;
  }
  if (rc == 0) rc = connect_output(config, command.stdout_mode, 1, out, command.stdout_fd);
  if (rc == 0) rc = connect_output(config, command.stderr_mode, 2, err, command.stderr_fd);
  if (rc == 0 && command.cwd)
    rc = ::posix_spawn_file_actions_addchdir_np(&config.actions, command.cwd->c_str());
  // A descriptor someone opened without close-on-exec must not leak into the child either.
#if defined(__APPLE__)
  short close_others = POSIX_SPAWN_CLOEXEC_DEFAULT;
#else
  short close_others = 0;
  // Closes every descriptor from 3 upward in the child before exec, after the dup2 actions above
  // have placed 0, 1 and 2.
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&config.actions, 3);
#endif

  // Dispositions we may have set to "ignore" survive exec; the child starts with defaults and
  // an empty signal mask.
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  // Only these six are reset to default in the child; any other signal ignored here stays ignored
  // after exec.
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD}) sigaddset(&defaults, sig);
  sigemptyset(&mask);
  // Without these flags the default set and the mask above are not applied.
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | close_others;
  if (command.new_process_group) flags |= POSIX_SPAWN_SETPGROUP;
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&config.attr, &defaults);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(&config.attr, &mask);
  // Process group 0 makes the child's own pid its group id, so kill(-pid) later reaches the group.
  if (rc == 0 && command.new_process_group) rc = ::posix_spawnattr_setpgroup(&config.attr, 0);
  if (rc == 0) rc = ::posix_spawnattr_setflags(&config.attr, flags);
  if (rc != 0) return failed(rc);

  // argv and envp point into command's strings, which outlive the spawn call; each ends with
  // nullptr as exec expects.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (command.env) {
    for (const auto& e : *command.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  char** env = command.env ? envp.data() : environ;

  pid_t pid = -1;
  // A name without a slash is looked up in PATH through posix_spawnp; for example, ls is searched
  // for, while ./ls and /bin/ls are used as given.
  bool search_path = command.program.find('/') == std::string::npos;
  rc = search_path ? ::posix_spawnp(&pid, command.program.c_str(), &config.actions, &config.attr,
                                    argv.data(), env)
                   : ::posix_spawn(&pid, command.program.c_str(), &config.actions, &config.attr,
                                   argv.data(), env);
  if (rc != 0) return failed(rc);

  Child child;
  child.pid_ = pid;
  child.leads_group_ = command.new_process_group;
  // The child is unreaped, so its pid still names it when the pidfd is opened; -1 where pidfds are
  // unavailable makes signalling fall back to kill.
  child.pidfd_.reset(detail::open_exit_fd(pid));
  child.stdin_ = std::move(in.write);
  child.stdout_ = std::move(out.read);
  child.stderr_ = std::move(err.read);
  return child;  // the child's pipe ends close here, so end of output is seen when it exits
}

// Leaves other with pid -1 and no status, so its destructor neither kills nor reaps anything.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      leads_group_(std::exchange(other.leads_group_, false)),
      status_(std::exchange(other.status_, std::nullopt)),
      pidfd_(std::move(other.pidfd_)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    kill_and_reap();
    pid_ = std::exchange(other.pid_, -1);
    leads_group_ = std::exchange(other.leads_group_, false);
    status_ = std::exchange(other.status_, std::nullopt);
    pidfd_ = std::move(other.pidfd_);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

Child::~Child() { kill_and_reap(); }

void Child::kill_and_reap() {
  // Nothing to do when moved from or already reaped: a reaped id may belong to another process.
  if (pid_ <= 0 || status_) return;
  signal_process(pid_, pidfd_.get(), SIGKILL);
  int status;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

Result<std::optional<ExitStatus>> Child::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return Unexpected(os_error(ECHILD));  // waitpid would take any child
  int status;
  pid_t r;
  while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (r < 0) return Unexpected(os_error(errno));
  // Under WNOHANG, waitpid returns 0 while the child still runs: success with no status.
  if (r == 0) return std::optional<ExitStatus>();
  status_ = ExitStatus::from_wait_status(status);
  return status_;
}

Result<ExitStatus> Child::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return Unexpected(os_error(ECHILD));
  int status;
  // Blocks the calling thread; any error other than EINTR is returned at once.
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return Unexpected(os_error(errno));
  }
  status_ = ExitStatus::from_wait_status(status);
  return *status_;
}

boost::asio::awaitable<Result<ExitStatus>> Child::wait_async() {
  // Waits without reaping first, so the blocking wait below returns at once for an exited child.
  if (auto exited = co_await wait_exited_async(); !exited) co_return Unexpected(exited.error());
  co_return wait();
}

Result<bool> Child::has_exited() {
  if (status_) return true;
  siginfo_t info{};
  // WNOWAIT leaves the child reapable; si_pid stays 0, from the zeroed info, while no matching
  // child has exited.
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
    if (errno != EINTR) return Unexpected(os_error(errno));
  }
  return info.si_pid != 0;
}

boost::asio::awaitable<Status> Child::wait_exited_async() {
  auto executor = co_await boost::asio::this_coro::executor;
  UniqueFd exit_fd;
  // A separate pidfd is opened here, only for an unreaped child, and the stream_descriptor then
  // owns and closes it.
  if (!status_ && pid_ > 0) exit_fd.reset(detail::open_exit_fd(pid_));
  std::optional<boost::asio::posix::stream_descriptor> exit_watch;
  if (exit_fd) exit_watch.emplace(executor, exit_fd.release());
  // Checked before each wait and after each wake-up, so an exit that happened before the watch
  // began is not missed.
  for (;;) {
    auto done = has_exited();
    if (!done) co_return Unexpected(done.error());
    if (*done) co_return Status();
    if (exit_watch) {
      co_await exit_watch->async_wait(boost::asio::posix::descriptor_base::wait_read,
                                      boost::asio::use_awaitable);
    } else {
      co_await sleep_for(detail::kExitPollTick);
    }
  }
}

Status Child::kill(int signal, bool group) {
  // Reaped, the pid may already belong to someone else; moved from, there is none.
  if (status_ || pid_ <= 0) return {};
  // Only a group leader is signalled as a group, through kill with the negated pid; otherwise the
  // single process is signalled.
  int error = group && leads_group_ ? (::kill(-pid_, signal) == 0 ? 0 : errno)
                                    : signal_process(pid_, pidfd_.get(), signal);
  if (error != 0 && error != ESRCH) return Unexpected(os_error(error));
  return {};
}

Status send_signal(pid_t pid, int pidfd, int signal) {
  if (pid <= 0) return fail("refusing to signal process id " + std::to_string(pid));
  if (int error = signal_process(pid, pidfd, signal); error != 0) return Unexpected(os_error(error));
  return {};
}

}  // namespace norvane::async
