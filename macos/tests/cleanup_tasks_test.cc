#include "macos/cleanup_tasks.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "desktop-common/cleanup/tests/cleanup_fixture.h"

namespace norvane::macos {
namespace {

namespace fs = std::filesystem;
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
    auto removal = runtime_.spawn(run_cleanup_commands(context(), queue_rx, options_));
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

// A preview job that throws is logged as an error; one aborted by a newer request is not.
TEST_F(CleanupTasksTest, APreviewJobThatThrowsIsLogged) {
  auto lines = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto previous = spdlog::default_logger();
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("cleanup-test", lines));
  std::promise<void> started, aborted;
  CleanupPreviewJob job = [&](CleanupPreviewRequest request) -> boost::asio::awaitable<void> {
    if (request.id == 2) throw std::runtime_error("the catalog vanished");
    // Ends only by the abort; the frame's end tells the test so.
    struct Ended {
      std::promise<void>& ended;
      ~Ended() { ended.set_value(); }
    } ended{aborted};
    started.set_value();
    boost::asio::steady_timer never(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
    co_await never.async_wait(boost::asio::use_awaitable);
  };
  auto [slot_tx, slot_rx] = async::watch<std::optional<CleanupPreviewRequest>>(std::nullopt);
  auto previews = runtime_.spawn(run_preview_jobs(std::move(slot_rx), job));
  slot_tx.send(std::optional(CleanupPreviewRequest{1, CleanupScope::all}));
  ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  slot_tx.send(std::optional(CleanupPreviewRequest{2, CleanupScope::all}));
  EXPECT_EQ(aborted.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  auto logged = [&] { return lines->last_formatted(); };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (logged().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  slot_tx = {};
  EXPECT_TRUE(runtime_.block_on(previews.join()).ok());
  spdlog::set_default_logger(previous);
  ASSERT_EQ(logged().size(), 1u);
  EXPECT_NE(logged()[0].find("[error] norvane::service: cleanup preview worker stopped unexpectedly "
                             "error=the catalog vanished"),
            std::string::npos)
      << logged()[0];
}

}  // namespace
}  // namespace norvane::macos
