#include "macos/command_loop.h"

#include <signal.h>

#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "async/select.h"
#include "async/task.h"
#include "macos/command_failure.h"

namespace norvane::macos {

namespace {

constexpr std::size_t kDrainLimit = 64;
constexpr std::string_view kNotInThisBuild = "This action is not available in this build.";

}  // namespace

void dispatch_or_report(AppCommand command, CommandQueues& queues) {
  if (auto* cleanup = std::get_if<AppCommand::Cleanup>(&command.value); cleanup && !cleanup->confirmed) {
    std::uint64_t id = queues.store.cleanup_preview_requested();
    queues.cleanup_preview.send(std::optional<CleanupPreviewRequest>(CleanupPreviewRequest{id, cleanup->scope}));
    return;
  }
  if (std::holds_alternative<AppCommand::RestartSearchService>(command.value)) {
    report_command_failure(queues.store, command, "the search service is already running");
    return;
  }
  report_command_failure(queues.store, command, std::string(kNotInThisBuild));
}

std::optional<bool> drain_ui_commands(AppCommand first, CommandReceiver& commands, CommandQueues& queues) {
  dispatch_or_report(std::move(first), queues);
  for (std::size_t i = 0; i < kDrainLimit; ++i) {
    auto next = commands.try_recv();
    if (!next) return std::nullopt;
    if (auto* turbo = std::get_if<AppCommand::SetTurbo>(&next->value)) return turbo->enabled;
    dispatch_or_report(std::move(*next), queues);
  }
  return std::nullopt;
}

boost::asio::awaitable<LoopEnd> command_loop(ServeInputs& in) {
  auto executor = co_await boost::asio::this_coro::executor;
  boost::asio::signal_set interrupt(executor, SIGINT);
  auto [preview_tx, preview_rx] = async::watch<std::optional<CleanupPreviewRequest>>(std::nullopt);
  CommandQueues queues{in.store, std::move(preview_tx)};
  auto previews = async::spawn(executor, run_cleanup_previews(in.store, std::move(preview_rx)));

  LoopEnd end;
  for (;;) {
    auto next = co_await async::first_of(in.stop.recv(), in.commands.recv(),
                                         interrupt.async_wait(boost::asio::use_awaitable));
    if (next.get<0>() || next.get<2>()) {
      in.store.lifecycle(desktop::Lifecycle::quitting);
      // A command taken at the same moment still gets its end.
      if (auto& late = next.get<1>(); late && *late) report_command_failure(in.store, **late, std::string(kInterruptedText));
      break;
    }
    auto& received = *next.get<1>();
    if (!received) break;
    std::optional<bool> turbo;
    if (auto* set = std::get_if<AppCommand::SetTurbo>(&received->value)) {
      turbo = set->enabled;
    } else {
      turbo = drain_ui_commands(std::move(*received), in.commands, queues);
    }
    if (turbo) {
      in.store.search_service_starting();
      end.restart_turbo = turbo;
      break;
    }
  }
  previews.abort();
  (void)co_await previews.join();
  co_return end;
}

}  // namespace norvane::macos
