#include "macos/parent.h"

#include <signal.h>

#include <optional>
#include <utility>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>

#include "async/oneshot.h"
#include "async/select.h"
#include "async/task.h"
#include "async/time.h"
#include "macos/diagnostic_log.h"
#include "macos/dispatcher.h"
#include "macos/ui_bridge.h"

namespace norvane::macos {

namespace {

using Stream = boost::asio::posix::stream_descriptor;

Status writer_result(const async::TaskOutcome<Status>& outcome) {
  if (!outcome.ok()) return Unexpected(Error("native UI snapshot writer stopped", outcome.error()));
  return outcome.value();
}

// Runs the two bridge tasks and decides the bridge's result from whichever ended first.
boost::asio::awaitable<Status> bridge(Stream ui_stdin, Stream ui_stdout, DispatcherStore store, RequestSender requests,
                                      async::OneshotSender<> shutdown, async::OneshotReceiver<> completion,
                                      std::chrono::steady_clock::duration stop_bound) {
  auto executor = co_await boost::asio::this_coro::executor;
  auto writer = async::spawn(executor, snapshot_writer(std::move(ui_stdin), store, std::move(completion), stop_bound));
  auto reader = async::spawn(executor, command_reader(std::move(ui_stdout), store, std::move(requests),
                                                      std::move(shutdown)));
  auto event = co_await async::first_of(writer.join(), reader.join());
  auto& writer_end = event.get<0>();
  auto& reader_end = event.get<1>();
  if (event.first == 0) {
    if (!reader_end) {
      reader.abort();
      (void)co_await reader.join();
    }
    co_return writer_result(*writer_end);
  }
  if (!reader_end->ok()) {
    // The writer is left to end by itself, as the service's completion will end it.
    co_return Unexpected(Error("native UI command reader stopped", reader_end->error()));
  }
  const Status& read = reader_end->value();
  if (read) {
    if (writer_end) co_return writer_result(*writer_end);
    co_return writer_result(co_await writer.join());
  }
  if (!writer_end) {
    writer.abort();
    (void)co_await writer.join();
  }
  co_return read;
}

}  // namespace

boost::asio::awaitable<Status> run_parent(const Startup& startup, ParentPrograms programs) {
  auto executor = co_await boost::asio::this_coro::executor;
  auto store = DispatcherStore::create();
  auto [requests, queued] = async::channel<WorkerRequest>(kRequestQueueCapacity);
  auto [shutdown, shutdown_received] = async::oneshot();
  auto [completed, completion] = async::oneshot();

  std::filesystem::path ui_dir;
  if (programs.ui_dir) {
    ui_dir = *programs.ui_dir;
  } else {
    auto executable = Environment::of_process().executable();
    if (!executable) co_return Unexpected(executable.error());
    ui_dir = executable->parent_path();
  }
  auto ui = launch_ui(ui_dir, startup.show_window, !startup.ephemeral);
  if (!ui) co_return Unexpected(ui.error());

  WorkerBootstrap bootstrap{startup.paths, startup.api_url, startup.ephemeral, startup.debug, startup.runtime};
  auto supervisor = async::spawn(executor, supervise(std::move(bootstrap), store, std::move(queued),
                                                     std::move(shutdown_received), std::move(completed),
                                                     std::move(programs.worker), programs.stop_bound));

  Status bridged;
  auto ui_stdin = ui->take_stdin();
  auto ui_stdout = ui->take_stdout();
  if (!ui_stdin) {
    bridged = Unexpected(Error("native UI stdin is unavailable"));
  } else if (!ui_stdout) {
    bridged = Unexpected(Error("native UI stdout is unavailable"));
  } else {
    bridged = co_await bridge(Stream(executor, ui_stdin.release()), Stream(executor, ui_stdout.release()), store,
                              std::move(requests), std::move(shutdown), std::move(completion), programs.stop_bound);
  }
  // Whatever the bridge left behind must not hold the service up.
  requests = RequestSender();
  shutdown = async::OneshotSender<>();

  // The interface's exit status does not change the outcome, only that it is gone; the log keeps
  // it for diagnosis.
  std::optional<Result<async::ExitStatus>> ui_status;
  if (auto exited = co_await async::timeout(programs.stop_bound, ui->wait_async())) {
    ui_status.emplace(std::move(exited).value());
  } else {
    if (auto killed = ui->kill(SIGKILL); !killed) bridged = Unexpected(killed.error());
    ui_status.emplace(co_await ui->wait_async());
  }
  if (*ui_status) (void)append_log(startup.paths.log, "native UI exited with " + (*ui_status)->to_string());

  auto supervised = co_await supervisor.join();
  if (!supervised.ok()) co_return Unexpected(supervised.error());
  if (!supervised.value()) co_return supervised.value();
  co_return bridged;
}

}  // namespace norvane::macos
