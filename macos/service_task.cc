#include "macos/service_task.h"

#include <string>

#include <spdlog/spdlog.h>

#include "async/select.h"
#include "desktop-common/state/damaged_state.h"
#include "desktop-common/store/notification.h"
#include "macos/command_failure.h"
#include "macos/diagnostic_log.h"

namespace norvane::macos {

namespace {

using desktop::Lifecycle;

void log_line(const Paths& paths, const std::string& text) { (void)append_log(paths.log, text); }

// The search service is stopped: wait for a restart or the end. Other commands are ended as
// interrupted so their in-progress marks clear. True when a restart was asked for.
boost::asio::awaitable<bool> wait_while_stopped(ServiceTaskInputs& in) {
  for (;;) {
    auto next = co_await async::first_of(in.stop.recv(), in.commands.recv());
    auto& command = next.get<1>();
    bool restart = false;
    if (command && *command) {
      if (std::holds_alternative<AppCommand::RestartSearchService>((*command)->value)) {
        restart = true;
      } else {
        report_command_failure(in.store, **command, std::string(kInterruptedText));
      }
    }
    if (next.get<0>()) {
      in.store.lifecycle(Lifecycle::quitting);
      co_return false;
    }
    if (restart) co_return true;
    if (command && !*command) co_return false;  // the queue closed
  }
}

// Where the saved files moved aside went: ". The damaged file was kept as <path>", and for a file
// that a newer Norvane wrote, ". A newer Norvane wrote it; it was kept as <path>".
std::string kept_aside_text(const std::vector<desktop::SetAsideFile>& moved) {
  std::vector<std::string> damaged, newer;
  for (const auto& file : moved) (file.newer ? newer : damaged).push_back(file.kept_as.string());
  std::string text;
  auto list = [&](const std::vector<std::string>& paths, const char* one, const char* several) {
    if (paths.empty()) return;
    text += paths.size() == 1 ? one : several;
    for (std::size_t i = 0; i < paths.size(); ++i) text += (i == 0 ? "" : ", ") + paths[i];
  };
  list(damaged, ". The damaged file was kept as ", ". The damaged files were kept as ");
  list(newer, ". A newer Norvane wrote it; it was kept as ", ". A newer Norvane wrote them; they were kept as ");
  return text;
}

}  // namespace

boost::asio::awaitable<void> initialize(const WorkerServices& services, const Paths& paths,
                                        desktop::ApplicationStore& store) {
  // The client reports a session, or being signed out, in its own debug events.
  auto session = co_await services.account->auth_status();
  if (!session && session.error().kind() != desktop::DesktopError::Kind::not_logged_in &&
      session.error().kind() != desktop::DesktopError::Kind::authentication_rejected) {
    std::string text = "Could not restore sign-in: " + session.error().display();
    log_line(paths, text);
    store.status(desktop::StatusSlot::account, desktop::StatusLine::failure(desktop::StatusKind::app_error, text),
                 desktop::Activity::idle);
  }
  if (auto loaded = store.load(paths.state.string(), services.saved_state); !loaded) {
    std::string text = "Could not load saved app state: " + loaded.error().display();
    // A file whose bytes are damaged is kept aside and the program starts afresh without it, so
    // the failure is shown once instead of failing every start.
    auto moved = desktop::set_aside_undecodable_state(paths.state);
    if (moved && !moved->empty() && store.load(paths.state.string(), services.saved_state)) {
      text += kept_aside_text(*moved);
      log_line(paths, text);
      store.notify(desktop::NotificationKind::action_failed(text));
    } else {
      if (!moved) text += ". It could not be set aside: " + moved.error().display();
      log_line(paths, text);
      store.fail(text);
    }
  }
  store.lifecycle(Lifecycle::regular);
}

boost::asio::awaitable<void> run_worker_service(ServiceTaskInputs in) {
  auto started = co_await async::first_of(initialize(in.services, in.paths, in.store), in.stop.recv());
  if (started.first == 1 || started.get<1>()) {
    in.store.lifecycle(Lifecycle::quitting);
  } else {
    in.store.search_service_starting();
    bool turbo = false;
    bool stopped_before = false;
    for (bool serving = true; serving;) {
      // A named value: GCC 12 mishandles a braced temporary inside a co_await expression.
      ServeInputs run{in.config, in.paths, in.store, in.commands, in.stop, turbo};
      auto outcome = co_await in.services.runtime->serve(std::move(run));
      if (auto* restart = std::get_if<ServeOutcome::Restart>(&outcome.value)) {
        turbo = restart->turbo;
        continue;
      }
      if (std::holds_alternative<ServeOutcome::Stop>(outcome.value)) {
        in.store.lifecycle(Lifecycle::quitting);
        break;
      }
      auto* failure = std::get_if<ServeOutcome::Failure>(&outcome.value);
      if (failure && !stopped_before) {
        // The first run's failure fails the application; nothing runs again.
        std::string text = failure->error.chain();
        log_line(in.paths, text);
        in.store.fail(text);
        if (in.store.snapshot()->lifecycle != Lifecycle::quitting) {
          co_await in.stop.recv();
          in.store.lifecycle(Lifecycle::quitting);
        }
        break;
      }
      const Error& error = failure ? failure->error : std::get<ServeOutcome::SearchFailure>(outcome.value).error;
      stopped_before = true;
      std::string text = error.chain();
      log_line(in.paths, text);
      in.store.search_service_stopped(text);
      serving = co_await wait_while_stopped(in);
      if (serving) in.store.search_service_starting();
    }
  }
  // Release the inputs before the done signal: the writer's last snapshot follows it.
  auto done = std::move(in.done);
  {
    auto release = std::move(in);
  }
  (void)done.send();
}

}  // namespace norvane::macos
