#include "macos/cleanup_tasks.h"

#include <gtest/gtest.h>

#include "desktop-common/tests/cleanup_fixture.h"

namespace norvane::macos {
namespace {

using common_api::SourceKind;
using desktop::CleanupScope;
using desktop::CleanupState;
using desktop::CleanupUpdate;
using desktop::StatusKind;

class CleanupTasksTest : public desktop::testing::CleanupFixture {
 protected:
  BackgroundContext context() {
    Paths paths;
    paths.home = home_;
    paths.state = state_path_;
    paths.log = root_ / "norvane.log";
    return BackgroundContext{client_, paths, "", client_.store(), nullptr, true};
  }

  // Waits, without a clock, until the store's snapshot satisfies `done`.
  template <typename Done>
  void wait_for_store(Done done) {
    desktop::testing::run(runtime_, [](desktop::ApplicationStore store, Done done) -> boost::asio::awaitable<bool> {
      auto changes = store.subscribe();
      while (!done(*changes.borrow_and_update())) {
        if (!co_await changes.changed()) co_return false;
      }
      co_return true;
    }(client_.store(), done));
  }

  // Previews `scope` through the preview task, then removes through the removal task.
  void preview_and_remove(CleanupScope scope) {
    desktop::ApplicationStore store = client_.store();
    ASSERT_TRUE(store.observe_catalog(state_, store.snapshot()->account_generation));
    auto [slot_tx, slot_rx] = async::watch<std::optional<CleanupPreviewRequest>>(std::nullopt);
    auto previews = runtime_.spawn(run_cleanup_previews(context(), std::move(slot_rx), options_));
    std::uint64_t id = store.cleanup_preview_requested();
    slot_tx.send(std::optional(CleanupPreviewRequest{id, scope}));
    wait_for_store([](const desktop::AppSnapshot& s) { return s.cleanup.state == CleanupState::ready ||
                                                              s.cleanup.state == CleanupState::failed; });
    auto [queue_tx, queue_rx] = async::channel<std::monostate>(1);
    auto removal = runtime_.spawn(run_cleanup_commands(context(), std::move(queue_rx), options_));
    ASSERT_TRUE(queue_tx.try_send(std::monostate{}));
    wait_for_store([](const desktop::AppSnapshot& s) { return s.cleanup.state == CleanupState::completed ||
                                                              s.cleanup.state == CleanupState::failed; });
    queue_tx = {};
    slot_tx = {};
    EXPECT_TRUE(runtime_.block_on(removal.join()).ok());
    EXPECT_TRUE(runtime_.block_on(previews.join()).ok());
  }
};

TEST_F(CleanupTasksTest, ThePreviewsFilesAreProvenThenRemoved) {
  fs::path kept = add({SourceKind::codex, "live", ".codex/sessions/live.jsonl", codex_user_line()});
  fs::path gone = add({SourceKind::claude_code, "old", ".claude/projects/proj/old.jsonl", "old chat\n"});
  save_state();
  preview_and_remove(CleanupScope::all);
  auto snapshot = client_.store().snapshot();
  EXPECT_EQ(snapshot->cleanup, CleanupUpdate::completed(1, 9));
  EXPECT_EQ(snapshot->activities.cleanup, desktop::Activity::idle);
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_TRUE(fs::exists(kept));
}

TEST_F(CleanupTasksTest, ARefusedRemovalIsShownAndLogged) {
  fs::path path = add({SourceKind::claude_code, "chat", ".claude/projects/proj/chat.jsonl", "mine\n"});
  save_state();
  save_online(SourceKind::claude_code, "chat", "mine\nand more\n");
  preview_and_remove(CleanupScope::all);
  std::string text = "invalid local state: The saved copy of chat chat differs from this file. No files were removed.";
  auto snapshot = client_.store().snapshot();
  EXPECT_EQ(snapshot->cleanup, CleanupUpdate::failed(text));
  EXPECT_TRUE(fs::exists(path));
  EXPECT_NE(read_file(root_ / "norvane.log").find(text), std::string::npos);
}

}  // namespace
}  // namespace norvane::macos
