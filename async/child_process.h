#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "async/unique_fd.h"
#include "common/result.h"

namespace norvane::async {

enum class InputMode { null, pipe, fd };            // /dev/null, a pipe from us, or a given descriptor
enum class OutputMode { pipe, null, inherit, fd };  // a pipe to us, /dev/null, ours, or a given descriptor

// What to start. The program receives `args` as its argv after argv[0]; no shell is involved,
// so no argument is ever interpreted. The child inherits no descriptor of ours beyond its
// standard input, output and error.
struct Command {
  std::string program{};  // a path, or a bare name looked up in our PATH
  std::vector<std::string> args{};
  std::optional<std::vector<std::string>> env{};  // "NAME=value" entries; absent: inherit ours
  std::optional<std::filesystem::path> cwd{};     // absent: inherit ours
  InputMode stdin_mode = InputMode::null;
  OutputMode stdout_mode = OutputMode::pipe;
  OutputMode stderr_mode = OutputMode::pipe;
  // With mode fd, the descriptor the child gets as its own (a duplicate; the caller keeps it).
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  bool new_process_group = false;  // the child leads a group whose id is its pid
};

// How a child ended, in the platform's words ("exit status: 1", "signal: 9 (SIGKILL)").
class ExitStatus {
 public:
  static ExitStatus from_wait_status(int status) { return ExitStatus(status); }

  bool success() const;
  std::optional<int> code() const;    // set when it exited
  std::optional<int> signal() const;  // set when a signal ended it
  std::string to_string() const;

 private:
  explicit ExitStatus(int status) : status_(status) {}
  int status_;
};

// A started child process and our ends of its pipes. Where the system has pidfds the child is
// signalled through one, so a signal never reaches another process that reused its id.
// Dropping a child that has not been reaped kills it (SIGKILL, the process only) and reaps it.
class Child {
 public:
  // Fails with "could not start <program>" and the system's reason as the cause.
  static Result<Child> spawn(const Command& command);

  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  ~Child();

  pid_t pid() const { return pid_; }
  bool leads_group() const { return leads_group_; }
  // The child's pidfd, -1 where the system has none. Another thread that must signal the child
  // keeps its own duplicate and uses `send_signal`.
  int pidfd() const { return pidfd_.get(); }

  // Our ends of the pipes (empty unless the mode was pipe), for the caller to own; wrap them
  // in boost::asio::posix::stream_descriptor for asynchronous use.
  UniqueFd take_stdin() { return std::move(stdin_); }
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  // A child moved from has no process: waiting for it fails with "No child processes" (ECHILD) and
  // signalling it does nothing, so neither ever reaches another child or every process.
  // The exit status if the child has ended (reaping it), without waiting.
  Result<std::optional<ExitStatus>> try_wait();
  // Waits until the child has ended and reaps it.
  Result<ExitStatus> wait();
  // The same from a coroutine, without holding a thread; safe to cancel. The child must
  // outlive the wait.
  boost::asio::awaitable<Result<ExitStatus>> wait_async();
  // Whether the child has ended, without reaping it: until it is reaped its id, and the id of
  // the group it leads, cannot be reused, so the group can still be signalled safely.
  Result<bool> has_exited();
  // Waits until the child has ended, without reaping it; safe to cancel. The child must outlive
  // the wait.
  boost::asio::awaitable<Status> wait_exited_async();
  // Sends `signal` to the child, or to its whole group when it leads one and `group` is set.
  // Does nothing once the child has been reaped.
  Status kill(int signal, bool group = false);

 private:
  Child() = default;
  void kill_and_reap();

  pid_t pid_ = -1;
  bool leads_group_ = false;
  std::optional<ExitStatus> status_;
  UniqueFd pidfd_;
  UniqueFd stdin_, stdout_, stderr_;
};

// Sends `signal` to a process through its pidfd, or to `pid` when `pidfd` is -1. A pid of 0 or
// less (a group, or every process) is refused.
Status send_signal(pid_t pid, int pidfd, int signal);

struct RunLimits {
  std::string stdin_data{};  // written to the child when stdin_mode is pipe, then closed
  std::size_t capture_limit = 1 << 20;  // bytes kept per stream; the rest is read and dropped
};

struct RunOutput {
  std::optional<ExitStatus> status;  // absent when the child was killed at the time bound
  std::string stdout_data;
  std::string stderr_data;
  bool stdout_truncated = false;
  bool stderr_truncated = false;

  bool timed_out() const { return !status.has_value(); }
};

// Why a run has no outcome: the child could not be started, its state could not be learned, or
// its output could not be read. The error is "could not start <program>", "could not wait for
// <program>" or "could not read the output of <program>", with the system's reason as cause.
struct RunError {
  enum class Kind { start, wait, read };
  Kind kind = Kind::start;
  Error error;
};

// Starts `command`, feeds it, captures its piped output and waits for it, all within
// `time_bound`. At the bound the child is killed with SIGKILL (its whole group when it leads
// one) and reaped, and the output reports the overrun instead of an exit status. Output still
// held open by a descendant after the child ended is not waited for. A run that fails after
// the start kills and reaps the child before returning.
Result<RunOutput, RunError> run_with_timeout(const Command& command,
                                             std::chrono::steady_clock::duration time_bound,
                                             const RunLimits& limits = {});

// `run_with_timeout` on `pool`, awaited without holding a runtime thread. Cancelling the wait
// leaves the child to its time bound. A run the pool never ran is a start failure.
boost::asio::awaitable<Result<RunOutput, RunError>> run_with_timeout_async(
    boost::asio::thread_pool& pool, Command command,
    std::chrono::steady_clock::duration time_bound, RunLimits limits = {});

}  // namespace norvane::async
