#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "common/result.h"
#include "macos/dispatcher.h"
#include "macos/protocol.h"

// The parent's two ends of the worker's pipes, each run as a task of its own by the supervisor.
namespace norvane::macos {

// Writes the bootstrap as the first line, then each admitted request in queue order. Ends with
// success once the queue is closed and drained; "worker disconnected" (with the write failure) when
// a write fails. The worker's standard input is closed on every end, cancellation included, which
// the worker reads as the request to stop.
boost::asio::awaitable<Status> request_writer(boost::asio::posix::stream_descriptor stdin_pipe,
                                              WorkerBootstrap bootstrap, RequestReceiver requests);

// Merges every update line of the worker into `store`. Ends with success at end of input when
// the last update was "quitting", else with "worker disconnected"; a bad line ends it with the
// framing failure or "worker update is invalid" and is never skipped.
boost::asio::awaitable<Status> update_reader(boost::asio::posix::stream_descriptor stdout_pipe,
                                             DispatcherStore store);

}  // namespace norvane::macos
