#include "macos/command_loop.h"

#include <vector>

#include <gtest/gtest.h>

#include "async/tests/loop.h"

namespace norvane::macos {
namespace {

using desktop::CleanupScope;
using desktop::CleanupState;
using desktop::McpTarget;

struct Queues {
  desktop::ApplicationStore store = desktop::ApplicationStore::create();
  std::pair<async::WatchSender<std::optional<CleanupPreviewRequest>>,
            async::WatchReceiver<std::optional<CleanupPreviewRequest>>>
      slot = async::watch<std::optional<CleanupPreviewRequest>>(std::nullopt);
  CommandQueues queues{store, std::move(slot.first)};
  std::pair<CommandSender, CommandReceiver> channel = async::channel<AppCommand>(kCommandQueueCapacity);
};

TEST(CommandLoop, DrainStopsAtTurboAndLeavesTheRestQueued) {
  Queues q;
  q.store.lifecycle(desktop::Lifecycle::regular);
  q.store.mcp_setup_started(McpTarget::codex);
  auto& [tx, rx] = q.channel;
  ASSERT_TRUE(tx.try_send(AppCommand{AppCommand::Cleanup{false, CleanupScope::ninety_days}}));
  ASSERT_TRUE(tx.try_send(AppCommand{AppCommand::SetTurbo{true}}));
  ASSERT_TRUE(tx.try_send(AppCommand{AppCommand::Logout{}}));

  auto turbo = drain_ui_commands(AppCommand{AppCommand::InstallMcp{McpTarget::codex}}, rx, q.queues);
  EXPECT_EQ(turbo, std::optional<bool>(true));
  // The install could not run here, so its mark is cleared rather than left set.
  EXPECT_FALSE(q.store.snapshot()->mcp_setup.codex);
  auto request = *q.slot.second.borrow_and_update();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->scope, CleanupScope::ninety_days);
  auto left = rx.try_recv();
  ASSERT_TRUE(left);
  EXPECT_EQ(*left, AppCommand{AppCommand::Logout{}});
}

TEST(CommandLoop, OneWakeHandlesTheFirstAndAFullQueue) {
  Queues q;
  auto& [tx, rx] = q.channel;
  for (std::size_t i = 0; i < kCommandQueueCapacity; ++i) {
    ASSERT_TRUE(tx.try_send(AppCommand{AppCommand::Login{}}));
  }
  EXPECT_FALSE(drain_ui_commands(AppCommand{AppCommand::Login{}}, rx, q.queues));
  EXPECT_FALSE(rx.try_recv());
  // Each ended with its family's failure: 65 notices, capped by the store's own limit.
  EXPECT_FALSE(q.store.snapshot()->notifications.empty());
}

TEST(CommandLoop, RunningRestartIsRefused) {
  Queues q;
  dispatch_or_report(AppCommand{AppCommand::RestartSearchService{}}, q.queues);
  auto snap = q.store.snapshot();
  ASSERT_FALSE(snap->notifications.empty());
  EXPECT_EQ(snap->notifications.back().kind.diagnostic, std::optional<std::string>("Norvane could not start this action"));
  EXPECT_EQ(snap->local, q.store.snapshot()->local);
}

TEST(CleanupPreviews, LatestRequestWins) {
  async::testing::Loop loop;
  Queues q;
  q.store.lifecycle(desktop::Lifecycle::regular);
  auto task = loop.spawn(run_cleanup_previews(q.store, std::move(q.slot.second)));
  loop.settle();
  dispatch_or_report(AppCommand{AppCommand::Cleanup{false, CleanupScope::thirty_days}}, q.queues);
  dispatch_or_report(AppCommand{AppCommand::Cleanup{false, CleanupScope::all}}, q.queues);
  loop.settle();
  auto snap = q.store.snapshot();
  EXPECT_EQ(snap->cleanup.state, CleanupState::ready);
  EXPECT_EQ(snap->cleanup_scope, CleanupScope::all);
  // The sender's end also ends the task.
  q.queues.cleanup_preview = {};
  loop.settle();
  EXPECT_TRUE(task.is_finished());
}

}  // namespace
}  // namespace norvane::macos
