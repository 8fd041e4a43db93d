#include "macos/worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <spdlog/spdlog.h>

#include "async/notify.h"
#include "async/peer_user.h"
#include "async/select.h"
#include "async/task.h"
#include "macos/diagnostic_log.h"
#include "macos/ipc_line.h"
#include "macos/logging.h"
#include "macos/service_task.h"

namespace norvane::macos {

namespace {

using boost::asio::awaitable;
using boost::asio::posix::stream_descriptor;

// A stream over a duplicate, so closing it never closes the caller's descriptor.
Result<stream_descriptor> borrow_stream(const boost::asio::any_io_executor& executor, int fd) {
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return fail(std::string("could not duplicate descriptor: ") + std::strerror(errno));
  return stream_descriptor(executor, copy);
}

struct WriterState {
  std::optional<std::uint64_t> processed;
  std::shared_ptr<const desktop::AppSnapshot> snapshot;
};

awaitable<Status> update_writer(std::shared_ptr<Published> published, async::Notify wake,
                                async::OneshotReceiver<> done, stream_descriptor output) {
  async::WatchReceiver<desktop::AppSnapshot> changes;
  {
    std::lock_guard lock(published->mutex);
    changes = published->store.subscribe();
  }
  WriterState last;
  for (bool stopping = false;;) {
    std::uint64_t processed;
    std::shared_ptr<const desktop::AppSnapshot> snapshot;
    {
      std::lock_guard lock(published->mutex);
      processed = published->processed;
      snapshot = published->store.snapshot();
    }
    if (!(last.processed == processed && last.snapshot && *last.snapshot == *snapshot)) {
      std::string line;
      if (auto written = append_json(line, WorkerUpdate{processed, *snapshot}); !written) co_return written;
      if (auto sent = co_await write_line(output, std::move(line)); !sent) {
        co_return Unexpected(Error("worker parent disconnected", sent.error()));
      }
      last = WriterState{processed, std::move(snapshot)};
    }
    if (stopping) co_return Status{};
    auto next = co_await async::first_of(changes.changed(), wake.notified(), done.recv());
    if (next.get<0>() && !*next.get<0>()) co_return fail("application store stopped");
    if (next.get<2>()) stopping = true;
  }
}

// Reads and routes requests until the input ends, quit, or a failure.
awaitable<Status> request_loop(LineReader& input, Published& published, async::Notify& wake,
                               CommandSender& commands, StopSlot& stop) {
  for (;;) {
    auto line = co_await input.read_line();
    if (!line) co_return Unexpected(line.error());
    if (!*line) co_return Status{};
    auto request = read_worker_request(**line);
    if (!request) co_return Unexpected(Error("worker request is invalid", request.error()));
    bool quit = false;
    {
      std::lock_guard lock(published.mutex);
      if (request->sequence <= published.processed) co_return fail("worker request sequence did not increase");
      quit = handle_worker_action(std::move(request->action), published.store, commands, stop);
      // A refused action counts as processed too.
      published.processed = request->sequence;
    }
    wake.notify_one();
    if (quit) co_return Status{};
  }
}

awaitable<Status> serve_requests(WorkerServices services, const WorkerBootstrap& bootstrap, LineReader& input,
                                 stream_descriptor output) {
  auto executor = co_await boost::asio::this_coro::executor;
  auto store = services.store;
  auto published = std::make_shared<Published>(store);
  async::Notify wake;
  auto [command_tx, command_rx] = async::channel<AppCommand>(kCommandQueueCapacity);
  auto [stop_tx, stop_rx] = async::oneshot();
  auto [done_tx, done_rx] = async::oneshot();
  StopSlot stop{std::move(stop_tx)};

  ServiceTaskInputs service_inputs{std::move(services), bootstrap.paths,    store, std::move(command_rx),
                                   std::move(stop_rx),  std::move(done_tx), bootstrap.runtime};
  auto service = async::spawn(executor, run_worker_service(std::move(service_inputs)));
  auto writer = async::spawn(executor, update_writer(published, wake, std::move(done_rx), std::move(output)));

  // The requests are read by a task of their own, so that a service that ends first (on an
  // interrupt, as when the parent dies) ends the worker too, even while its input stays open.
  auto requests = async::spawn(executor, request_loop(input, *published, wake, command_tx, stop));
  auto first = co_await async::first_of(requests.join(), service.join());
  if (!first.get<0>()) {
    requests.abort();
    first.get<0>() = co_await requests.join();
  }
  const auto& read = *first.get<0>();
  Status result;
  if (read.is_failed()) result = Unexpected(Error("worker request reader stopped", read.error()));
  if (read.ok()) result = read.value();
  if (stop) {
    (void)stop->send();
    stop.reset();
  }
  // The service task may still route nothing more; the queue closes with the last sender.
  command_tx = CommandSender{};
  if (!first.get<1>()) first.get<1>() = co_await service.join();
  auto served = std::move(*first.get<1>());
  if (!served.ok()) {
    writer.abort();
    co_return Unexpected(Error("worker runtime stopped", served.error()));
  }
  wake.notify_one();
  auto written = co_await writer.join();
  if (!written.ok()) co_return Unexpected(Error("worker snapshot writer stopped", written.error()));
  if (!written.value()) co_return written.value();
  co_return result;
}

}  // namespace

awaitable<Status> run_worker(WorkerServicesFactory make, int input_fd, int output_fd) {
  auto executor = co_await boost::asio::this_coro::executor;
  auto input_stream = borrow_stream(executor, input_fd);
  if (!input_stream) co_return Unexpected(input_stream.error());
  LineReader input(std::move(*input_stream));
  auto first = co_await input.read_line();
  if (!first) co_return Unexpected(first.error());
  if (!*first) co_return fail("worker bootstrap is missing");
  auto bootstrap = read_worker_bootstrap(**first);
  if (!bootstrap) co_return Unexpected(Error("worker bootstrap is invalid", bootstrap.error()));

  install_panic_logger(bootstrap->paths.log, kWorkerLabel);
  if (auto logging = enable_logging(bootstrap->paths.log, bootstrap->debug); !logging) co_return logging;
  // The MCP server's and the engine client's owner lookups say once in the log when they cannot
  // ask the kernel.
  async::set_owner_lookup_log(
      [](std::string_view line) { spdlog::warn("norvane_search::loopback: {}", line); });

  Status result;
  auto output = borrow_stream(executor, output_fd);
  auto services = make(*bootstrap);
  if (!output) {
    result = Unexpected(output.error());
  } else if (!services) {
    result = Unexpected(services.error());  // no task was started
  } else {
    result = co_await serve_requests(std::move(*services), *bootstrap, input, std::move(*output));
  }
  if (!result) record_failure(bootstrap->paths.log, kWorkerLabel, result.error());
  co_return result;
}

}  // namespace norvane::macos
