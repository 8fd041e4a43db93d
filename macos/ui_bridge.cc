#include "macos/ui_bridge.h"

#include <optional>
#include <string>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "async/select.h"
#include "async/task.h"
#include "async/time.h"
#include "macos/ipc_line.h"
#include "macos/ui_action.h"

#ifndef NORVANE_BUILD_COMMIT
#define NORVANE_BUILD_COMMIT "0000000000000000000000000000000000000000"
#endif

namespace norvane::macos {

namespace {

using Stream = boost::asio::posix::stream_descriptor;

Error disconnected(Error cause) { return Error("native UI disconnected", std::move(cause)); }

// One line written by a task of its own, which shares the pipe, so that the writer can stop
// waiting for it and the pipe closes once both are done.
boost::asio::awaitable<Status> write_shared(std::shared_ptr<Stream> ui_stdin,
                                            std::shared_ptr<const desktop::AppSnapshot> snapshot) {
  co_return co_await write_snapshot(*ui_stdin, *snapshot);
}

Status task_status(const async::TaskOutcome<Status>& outcome) {
  if (!outcome.ok()) return Unexpected(disconnected(outcome.error()));
  return outcome.value();
}

// The writer's side of the service-completion signal: absent until it arrives, then whether it
// was sent (true) or its sender dropped (false).
using Completion = std::optional<bool>;

class SnapshotLines {
 public:
  SnapshotLines(std::shared_ptr<Stream> ui_stdin, async::OneshotReceiver<>& completion,
                std::chrono::steady_clock::duration stop_bound)
      : ui_stdin_(std::move(ui_stdin)), completion_(completion), stop_bound_(stop_bound) {}

  Completion& completion() { return completed_; }

  // Writes one snapshot. While the service runs the write may take as long as the interface
  // needs; once the service has completed, it gets `stop_bound`.
  boost::asio::awaitable<Status> write(std::shared_ptr<const desktop::AppSnapshot> snapshot) {
    auto executor = co_await boost::asio::this_coro::executor;
    auto task = async::spawn(executor, write_shared(ui_stdin_, std::move(snapshot)));
    struct AbortOnExit {
      async::Task<Status>& task;
      ~AbortOnExit() { task.abort(); }
    } guard{task};
    if (!completed_) {
      auto event = co_await async::first_of(task.join(), completion_.recv());
      if (event.get<1>()) completed_ = event.get<1>()->has_value();
      if (event.get<0>()) co_return task_status(*event.get<0>());
    }
    auto bounded = co_await async::timeout(stop_bound_, task.join());
    if (!bounded) co_return Unexpected(disconnected(Error("write timed out")));
    co_return task_status(*bounded);
  }

 private:
  std::shared_ptr<Stream> ui_stdin_;
  async::OneshotReceiver<>& completion_;
  std::chrono::steady_clock::duration stop_bound_;
  Completion completed_;
};

}  // namespace

std::string_view build_commit() { return NORVANE_BUILD_COMMIT; }

async::Command ui_command(const std::filesystem::path& executable_dir, bool show_window, bool register_login) {
  async::Command command{.program = (executable_dir / "norvane-ui").string(),
                         .args = {"--service", "--build-commit", std::string(build_commit())},
                         .stdin_mode = async::InputMode::pipe,
                         .stdout_mode = async::OutputMode::pipe,
                         .stderr_mode = async::OutputMode::inherit};
  if (show_window) command.args.push_back("--show-window");
  if (register_login) command.args.push_back("--register-login");
  return command;
}

Result<async::Child> launch_ui(const std::filesystem::path& executable_dir, bool show_window, bool register_login) {
  auto command = ui_command(executable_dir, show_window, register_login);
  auto child = async::Child::spawn(command);
  if (!child) return Unexpected(Error("could not start native UI at " + command.program, child.error()));
  return child;
}

boost::asio::awaitable<Status> command_reader(Stream ui_stdout, DispatcherStore store, RequestSender requests,
                                              async::OneshotSender<> shutdown) {
  LineReader reader(std::move(ui_stdout), LineReader::LastLine::accepted);
  Status result;
  for (;;) {
    auto line = co_await reader.read_line();
    if (!line) {
      result = Unexpected(std::move(line).error());
      break;
    }
    if (!*line) {
      result = Unexpected(Error("native UI exited before services stopped"));
      break;
    }
    auto& text = **line;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    auto action = read_ui_action(text);
    if (!action) {
      result = Unexpected(Error("invalid native UI command", std::move(action).error()));
      break;
    }
    if (store.accept(std::move(*action), requests)) break;
  }
  (void)shutdown.send();
  co_return result;
}

boost::asio::awaitable<Status> write_snapshot(Stream& ui_stdin, const desktop::AppSnapshot& snapshot) {
  auto line = desktop::write_snapshot(snapshot);
  if (!line) co_return Unexpected(line.error());
  if (auto sent = co_await write_line(ui_stdin, std::move(*line)); !sent) co_return Unexpected(disconnected(sent.error()));
  co_return Status();
}

boost::asio::awaitable<Status> snapshot_writer(Stream ui_stdin, DispatcherStore store,
                                               async::OneshotReceiver<> completion,
                                               std::chrono::steady_clock::duration stop_bound) {
  SnapshotLines lines(std::make_shared<Stream>(std::move(ui_stdin)), completion, stop_bound);
  auto& completed = lines.completion();
  auto watch = store.subscribe();
  auto last = watch.borrow_and_update();
  if (auto written = co_await lines.write(last); !written) co_return written;
  for (;;) {
    if (!completed) {
      auto event = co_await async::first_of(watch.changed(), completion.recv());
      if (event.get<1>()) completed = event.get<1>()->has_value();
      if (!completed) {
        if (!*event.get<0>()) co_return Unexpected(Error("application store stopped"));
        last = watch.borrow_and_update();
        if (auto written = co_await lines.write(last); !written) co_return written;
        continue;
      }
    }
    if (!*completed) co_return Unexpected(Error("application service completion disconnected"));
    auto current = watch.borrow_and_update();
    if (current->revision == last->revision) co_return Status();
    co_return co_await lines.write(current);
  }
}

}  // namespace norvane::macos
