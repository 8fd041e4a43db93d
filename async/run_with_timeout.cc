#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "async/child_process.h"
#include "async/detail/exit_fd.h"
#include "async/detail/output_capture.h"
#include "async/runtime.h"
#include "common/os_error.h"

namespace norvane::async {
namespace {

using Clock = std::chrono::steady_clock;

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Blocks SIGPIPE in this thread while writing to the child, so a child that stops reading
// yields EPIPE instead of killing us; a SIGPIPE raised meanwhile is consumed before unblocking.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old_);
  }
  ~SigpipeBlock() {
    if (!was_pending_) {
      sigset_t pipe_only;
      sigemptyset(&pipe_only);
      sigaddset(&pipe_only, SIGPIPE);
      timespec zero{0, 0};
      while (sigtimedwait(&pipe_only, nullptr, &zero) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t old_;
  bool was_pending_ = false;
};

// Ends a run that failed while the child may still run: kills it (its whole group when it leads
// one) and waits for it, ignoring how either went, since the run's own failure is what counts.
void abandon(Child& child) {
  (void)child.kill(SIGKILL, /*group=*/true);
  (void)child.wait();
}

RunError run_error(RunError::Kind kind, const Command& command, Error cause) {
  switch (kind) {
    case RunError::Kind::start: break;
    case RunError::Kind::wait: return {kind, Error("could not wait for " + command.program, std::move(cause))};
    case RunError::Kind::read:
      return {kind, Error("could not read the output of " + command.program, std::move(cause))};
  }
  return {kind, std::move(cause)};
}

}  // namespace

Result<RunOutput, RunError> run_with_timeout(const Command& command, Clock::duration time_bound,
                                             const RunLimits& limits) {
  const auto deadline = Clock::now() + time_bound;
  auto spawned = Child::spawn(command);
  if (!spawned) return Unexpected(run_error(RunError::Kind::start, command, std::move(spawned).error()));
  Child child = std::move(spawned).value();
  RunOutput output;

  UniqueFd input = child.take_stdin();
  std::string_view pending_input = limits.stdin_data;
  if (input && pending_input.empty()) input.reset();
  if (input) set_nonblocking(input.get());
  detail::OutputCapture captures[2] = {{child.take_stdout(), &output.stdout_data, &output.stdout_truncated},
                                       {child.take_stderr(), &output.stderr_data, &output.stderr_truncated}};
  for (auto& c : captures) {
    if (c.fd) set_nonblocking(c.fd.get());
  }
  UniqueFd exit_fd(detail::open_exit_fd(child.pid()));  // readable once the child has ended
  SigpipeBlock sigpipe_block;

  auto failed = [&](RunError::Kind kind, Error cause) {
    abandon(child);
    return Unexpected(run_error(kind, command, std::move(cause)));
  };
  // What is left in the pipes once the child is gone, but not what descendants may still write.
  auto read_rest = [&]() -> Status {
    for (auto& c : captures) {
      if (!c.fd) continue;
      if (auto read = c.read_available(limits.capture_limit); !read) return Unexpected(std::move(read).error());
    }
    return {};
  };

  for (;;) {
    auto done = child.try_wait();
    if (!done) return failed(RunError::Kind::wait, std::move(done).error());
    if (*done) {
      output.status = **done;
      if (auto rest = read_rest(); !rest) return failed(RunError::Kind::read, rest.error());
      return output;
    }
    auto now = Clock::now();
    if (now >= deadline) {
      if (auto killed = child.kill(SIGKILL, /*group=*/true); !killed) {
        return failed(RunError::Kind::wait, killed.error());
      }
      auto reaped = child.wait();
      if (!reaped) return failed(RunError::Kind::wait, std::move(reaped).error());
      if (auto rest = read_rest(); !rest) return failed(RunError::Kind::read, rest.error());
      return output;  // no status: the overrun
    }

    pollfd fds[4];
    int count = 0;
    auto watch = [&](int fd, short events) {
      if (fd >= 0) fds[count++] = pollfd{fd, events, 0};
    };
    watch(input.get(), POLLOUT);
    watch(captures[0].fd.get(), POLLIN);
    watch(captures[1].fd.get(), POLLIN);
    watch(exit_fd.get(), POLLIN);
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (!exit_fd) wait = std::min<std::chrono::milliseconds>(wait, detail::kExitPollTick);
    int ready = ::poll(fds, count, static_cast<int>(wait.count()));
    if (ready < 0 && errno != EINTR) return failed(RunError::Kind::wait, os_error(errno));
    if (ready <= 0) continue;

    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == input.get()) {
        ssize_t n = ::write(input.get(), pending_input.data(), pending_input.size());
        if (n > 0) pending_input.remove_prefix(n);
        // A child that stops reading gets no more; end of input once everything is written.
        if (pending_input.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) input.reset();
      } else if (fds[i].fd == exit_fd.get()) {
        // Seen by try_wait at the top of the loop.
      } else {
        for (auto& c : captures) {
          if (c.fd.get() != fds[i].fd) continue;
          if (auto more = c.read_available(limits.capture_limit); !more) {
            return failed(RunError::Kind::read, std::move(more).error());
          }
        }
      }
    }
  }
}

boost::asio::awaitable<Result<RunOutput, RunError>> run_with_timeout_async(boost::asio::thread_pool& pool,
                                                                           Command command,
                                                                           Clock::duration time_bound,
                                                                           RunLimits limits) {
  // The work owns its arguments: it outlives this frame when the wait is cancelled. It is
  // named before being passed on because g++ 12 corrupts a closure temporary handed straight
  // to a coroutine inside co_await.
  auto work = [command = std::move(command), time_bound, limits = std::move(limits)] {
    return run_with_timeout(command, time_bound, limits);
  };
  auto outcome = co_await spawn_blocking(pool, std::move(work));
  // Never run (the pool was shut down) or ended by an escaped exception: no run to speak of.
  if (!outcome.ok()) co_return Unexpected(RunError{RunError::Kind::start, outcome.error()});
  co_return std::move(outcome).value();
}

}  // namespace norvane::async
