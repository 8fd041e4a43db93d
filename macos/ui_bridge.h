#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "async/child_process.h"
#include "async/oneshot.h"
#include "common/result.h"
#include "desktop-common/store/app_snapshot.h"
#include "macos/dispatcher.h"

// The parent's bridge to the native interface: its process, its command lines and the snapshot
// lines written to it.
namespace norvane::macos {

// The source's commit at configure time: 40 lowercase hexadecimal digits.
std::string_view build_commit();

// The interface's command line: the interface beside the running executable in `executable_dir`.
async::Command ui_command(const std::filesystem::path& executable_dir, bool show_window, bool register_login);

// Starts the interface; fails with "could not start native UI at <path>".
Result<async::Child> launch_ui(const std::filesystem::path& executable_dir, bool show_window, bool register_login);

// Hands every interface command to `store.accept` until `quit` (success) or the first bad line.
// A line is bounded like a worker line, so an interface that never ends one cannot exhaust
// memory. On every end but cancellation the shutdown signal is sent; the request queue closes
// when the reader is gone.
boost::asio::awaitable<Status> command_reader(boost::asio::posix::stream_descriptor ui_stdout, DispatcherStore store,
                                              RequestSender requests, async::OneshotSender<> shutdown);

// Writes one snapshot line; "native UI disconnected" when the pipe fails.
boost::asio::awaitable<Status> write_snapshot(boost::asio::posix::stream_descriptor& ui_stdin,
                                              const desktop::AppSnapshot& snapshot);

// Writes the store's newest snapshot on each publication until the service has completed, then
// the final one if it is new, and closes the interface's input. Once the service has completed, a
// write still pending after `stop_bound` (an interface that stopped reading) ends the writer, so
// the stop cannot hang on it.
boost::asio::awaitable<Status> snapshot_writer(boost::asio::posix::stream_descriptor ui_stdin, DispatcherStore store,
                                               async::OneshotReceiver<> completion,
                                               std::chrono::steady_clock::duration stop_bound);

}  // namespace norvane::macos
