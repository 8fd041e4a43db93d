#include "macos/worker_link.h"

#include <string>
#include <utility>

#include "macos/ipc_line.h"

namespace norvane::macos {

namespace {

Error disconnected(Error cause) { return Error("worker disconnected", std::move(cause)); }

}  // namespace

boost::asio::awaitable<Status> request_writer(boost::asio::posix::stream_descriptor stdin_pipe,
                                              WorkerBootstrap bootstrap, RequestReceiver requests) {
  std::string line;
  if (auto written = append_json(line, bootstrap); !written) co_return written;
  if (auto sent = co_await write_line(stdin_pipe, std::move(line)); !sent) {
    co_return Unexpected(disconnected(sent.error()));
  }
  while (auto request = co_await requests.recv()) {
    line.clear();
    append_json(line, *request);
    if (auto sent = co_await write_line(stdin_pipe, std::move(line)); !sent) {
      co_return Unexpected(disconnected(sent.error()));
    }
  }
  co_return Status();
}

boost::asio::awaitable<Status> update_reader(boost::asio::posix::stream_descriptor stdout_pipe,
                                             DispatcherStore store) {
  LineReader reader(std::move(stdout_pipe));
  bool quitting = false;
  for (;;) {
    auto line = co_await reader.read_line();
    if (!line) co_return Unexpected(std::move(line).error());
    if (!*line) {
      if (quitting) co_return Status();
      co_return Unexpected(Error("worker disconnected"));
    }
    auto update = read_worker_update(**line);
    if (!update) co_return Unexpected(Error("worker update is invalid", std::move(update).error()));
    quitting = update->snapshot.lifecycle == desktop::Lifecycle::quitting;
    store.apply_worker(std::move(*update));
  }
}

}  // namespace norvane::macos
