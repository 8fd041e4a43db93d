#pragma once

#include <chrono>

#include <boost/asio/awaitable.hpp>

#include "async/child_process.h"
#include "async/oneshot.h"
#include "common/result.h"
#include "macos/dispatcher.h"
#include "macos/protocol.h"

// The parent's side of the service worker: starting it, relaying requests and updates, and
// stopping it with its whole process group, so the search engine it started never outlives it.
namespace norvane::macos {

// How long the worker, and then the interface, may take to stop before it is killed.
inline constexpr std::chrono::seconds kStopBound{5};

// The running executable again (the same build even when the file on disk was replaced since),
// with "--worker", its standard streams piped to us but standard error, leading a new group; its
// environment is ours with our process id, so that it can tell whether we are still there.
async::Command worker_command();

// SIGKILL to the worker's group while the worker is not yet reaped, so the group id cannot have
// been reused; errors are ignored, as there is nothing left to do about them.
void kill_process_group(async::Child& worker);

// Waits up to `bound` for the worker to exit, kills its group either way, then reaps it. Fails
// with "service worker exited with …" only for a worker that ended by itself unsuccessfully.
boost::asio::awaitable<Status> graceful_stop(async::Child& worker, std::chrono::steady_clock::duration bound);

// Runs the worker from start to stop. A worker that fails is reported to `store` and is never
// restarted; supervision then lasts until `shutdown` (the interface's quit, or its end), so that
// the failure stays visible. The last act is sending `completion`.
boost::asio::awaitable<Status> supervise(WorkerBootstrap bootstrap, DispatcherStore store, RequestReceiver requests,
                                         async::OneshotReceiver<> shutdown, async::OneshotSender<> completion,
                                         async::Command command = worker_command(),
                                         std::chrono::steady_clock::duration stop_bound = kStopBound);

}  // namespace norvane::macos
