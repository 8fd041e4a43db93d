/*
 * Runs the service worker as a child process and relays traffic with it. One spawned task writes
 * the bootstrap and requests to its stdin, and another reads updates from its stdout into the
 * store. supervise waits for whichever comes first of: worker exit, shutdown, the writer ending or
 * the reader ending. It then stops the worker through graceful_stop, joins each task not yet
 * joined, and turns the outcome into a Status. A failure is reported to the store and held until
 * shutdown, and completion is sent just before returning.
 */
#include "macos/supervisor.h"

#include <signal.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>

#include "async/select.h"
#include "async/task.h"
#include "async/time.h"
#include "macos/diagnostic_log.h"
#include "macos/parent_death.h"
#include "macos/worker_link.h"

namespace norvane::macos {

namespace {

using Stream = boost::asio::posix::stream_descriptor;

Status exit_result(const async::ExitStatus& status) {
  if (status.success()) return {};
  return Unexpected(Error("service worker exited with " + status.to_string()));
}

// The outcome of a pipe task: its own failure, or `stopped` when it did not complete.
Status task_result(const async::TaskOutcome<Status>& outcome, const char* stopped) {
  // A task that did not finish normally becomes an error under the given label. Otherwise the
  // task's own Status is passed on.
  if (!outcome.ok()) return Unexpected(Error(stopped, outcome.error()));
  return outcome.value();
}

// A task not yet waited for is cancelled and waited for; its outcome no longer matters.
boost::asio::awaitable<void> finish(async::Task<Status>& task, bool waited) {
  if (waited) co_return;
  // Joining after the abort waits for the task to end before the caller moves on.
  task.abort();
  (void)co_await task.join();
}

}  // namespace

async::Command worker_command() {
  return async::Command{.program = "/proc/self/exe",
                        .args = {"--worker"},
                        .env = worker_environment(),
                        .stdin_mode = async::InputMode::pipe,
                        .stdout_mode = async::OutputMode::pipe,
                        .stderr_mode = async::OutputMode::inherit,
                        .new_process_group = true};
}

void kill_process_group(async::Child& worker) { (void)worker.kill(SIGKILL, true); }

boost::asio::awaitable<Status> graceful_stop(async::Child& worker, std::chrono::steady_clock::duration bound) {
  // The result is empty when the bound elapsed and otherwise holds the wait's own result. The
  // group is killed on both paths before the worker is reaped.
  auto exited = co_await async::timeout(bound, worker.wait_exited_async());
  kill_process_group(worker);
  if (exited) {
    if (!*exited) co_return Unexpected(Error("could not wait for service worker", exited->error()));
    auto status = worker.wait();
    if (!status) co_return Unexpected(Error("could not wait for service worker", status.error()));
    // Only this path looks at the exit status, so a non-zero exit is an error only when the worker
    // ended within the bound.
    co_return exit_result(*status);
  }
  // The bound ran out, but the worker may have exited meanwhile. If it has not, it is killed
  // directly as well before the blocking reap. Success is then returned whatever its exit status.
  auto done = worker.has_exited();
  if (!done) co_return Unexpected(done.error());
  if (!*done) {
    if (auto killed = worker.kill(SIGKILL); !killed) {
      co_return Unexpected(Error("could not stop service worker", killed.error()));
    }
  }
  if (auto reaped = co_await worker.wait_async(); !reaped) {
    co_return Unexpected(Error("could not reap service worker", reaped.error()));
  }
  co_return Status();
}

boost::asio::awaitable<Status> supervise(WorkerBootstrap bootstrap, DispatcherStore store, RequestReceiver requests,
                                         async::OneshotReceiver<> shutdown, async::OneshotSender<> completion,
                                         async::Command command, std::chrono::steady_clock::duration stop_bound) {
  auto executor = co_await boost::asio::this_coro::executor;
  bool shutdown_received = false;
  Status result;
  std::optional<async::Child> worker;

  // The worker first opens its log beside the state: where it cannot (a read-only home), it would
  // end before it could say why, and the user would see only that it disconnected.
  auto log = open_log(bootstrap.paths.log);
  // The descriptor only proves the log can be opened, so it is closed at once.
  if (log) ::close(*log);
  if (!log) {
    result = Unexpected(Error("could not start service worker", log.error()));
  } else if (auto spawned = async::Child::spawn(command); !spawned) {
    result = Unexpected(Error("could not start service worker", spawned.error()));
  } else {
    worker.emplace(std::move(*spawned));
  }
  async::UniqueFd stdin_pipe, stdout_pipe;
  if (worker) {
    stdin_pipe = worker->take_stdin();
    stdout_pipe = worker->take_stdout();
  }

  if (worker && worker->pid() > 0 && stdin_pipe && stdout_pipe) {
    // release hands each descriptor to its stream, leaving the UniqueFd empty, so it is closed
    // only once.
    auto writer = async::spawn(executor, request_writer(Stream(executor, stdin_pipe.release()), std::move(bootstrap),
                                                        std::move(requests)));
    auto reader = async::spawn(executor, update_reader(Stream(executor, stdout_pipe.release()), store));
    bool writer_waited = false;
    bool reader_waited = false;

    // event.first is the index of the wait that finished first. get<i> holds a result for every
    // wait that had also finished.
    auto event = co_await async::first_of(worker->wait_exited_async(), shutdown.recv(), writer.join(), reader.join());
    // A wait that completed beside the first one has consumed what it waited for.
    if (event.get<1>()) shutdown_received = true;
    auto& writer_end = event.get<2>();
    auto& reader_end = event.get<3>();
    // A join that already completed must not be joined again, so these flags steer stop_writer and
    // finish below.
    writer_waited = writer_end.has_value();
    reader_waited = reader_end.has_value();
    auto stop_writer = [&]() -> boost::asio::awaitable<void> {
      if (writer_waited) co_return;
      writer.abort();  // unwritten requests are dropped; the worker's input closes
      (void)co_await writer.join();
      writer_waited = true;
    };

    switch (event.first) {
      // The worker ended by itself. Its group is killed for any children it left, and its own
      // status becomes the result.
      case 0: {
        kill_process_group(*worker);
        auto& exited = *event.get<0>();
        auto status = exited ? worker->wait() : Result<async::ExitStatus>(Unexpected(exited.error()));
        if (!status) {
          result = Unexpected(Error("could not wait for worker", status.error()));
        } else {
          result = exit_result(*status);
        }
        break;
      }
      case 1:
        // The writer is stopped first so the worker's input closes before the bounded wait for it
        // to exit.
        co_await stop_writer();
        result = co_await graceful_stop(*worker, stop_bound);
        break;
      case 2: {
        auto stopped = co_await graceful_stop(*worker, stop_bound);
        auto written = task_result(*writer_end, "worker request writer stopped");
        // A writer failure takes precedence over the stop result; a writer that ended cleanly
        // leaves the stop result in place.
        result = written ? std::move(stopped) : std::move(written);
        break;
      }
      default: {
        co_await stop_writer();
        auto stopped = co_await graceful_stop(*worker, stop_bound);
        auto read = task_result(*reader_end, "worker update reader stopped");
        // Same precedence as the writer case, but the writer is aborted first because it is still
        // running.
        result = read ? std::move(stopped) : std::move(read);
        break;
      }
    }
    co_await finish(writer, writer_waited);
    co_await finish(reader, reader_waited);

    // A worker that stopped cleanly still counts as a failure unless shutdown arrived or the store
    // already shows the interface quitting.
    if (result && !shutdown_received && store.snapshot()->lifecycle != desktop::Lifecycle::quitting) {
      result = Unexpected(Error("service worker exited unexpectedly"));
    }
  } else if (worker && result) {
    // Without its pipes the worker is of no use; dropping its handle kills it.
    result = Unexpected(Error(worker->pid() <= 0 ? "worker process ID is unavailable"
                              : !stdin_pipe     ? "worker stdin is unavailable"
                                                : "worker stdout is unavailable"));
    worker.reset();
    (void)completion.send();
    // This early return sends completion without reporting to the store or waiting for shutdown.
    co_return result;
  }

  if (!result) {
    store.worker_failed(result.error().chain());
    // The failure stays in the store until shutdown. The receive is skipped if first_of already
    // consumed it.
    if (!shutdown_received) (void)co_await shutdown.recv();
  }
  // The worker handle and the request receiver are both replaced before completion is sent.
  worker.reset();
  requests = RequestReceiver();
  (void)completion.send();
  co_return result;
}

}  // namespace norvane::macos
