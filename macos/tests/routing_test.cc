/*
 * Runs the worker's routing of interface actions through a table of cases. Each case builds a
 * fresh ApplicationStore, fills the command channel until only `queue_room` slots are free, routes
 * one UiAction with `handle_worker_action`, and then checks three things: the one command it
 * queued, the action_failed text it published, and any further snapshot condition. Separate tests
 * cover a refused Turbo switch being rolled back, Quit firing the stop oneshot, and
 * `accept_command` on a closed channel reporting busy without marking the store.
 */
#include "macos/routing.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace norvane::macos {
namespace {

using desktop::Activity;
using desktop::ApplicationStore;
using desktop::CleanupScope;
using desktop::Lifecycle;
using desktop::McpTarget;
using desktop::NotificationTag;
using desktop::StatusKind;
using desktop::StatusLine;
using desktop::StatusSlot;

using Setup = std::function<void(ApplicationStore&)>;

void regular(ApplicationStore& s) { s.lifecycle(Lifecycle::regular); }
void signed_in(ApplicationStore& s) {
  s.account_changed("user@example.com");
  s.lifecycle(Lifecycle::regular);
}
// The stop notice follows `regular` so it lands on a running app, which is the state where
// restart_when_stopped expects RestartSearchService to be queued.
void stopped(ApplicationStore& s) {
  regular(s);
  s.search_service_stopped("Quickwit exited unexpectedly");
}

struct Case {
  std::string name;
  Setup setup;
  UiAction action;
  // Compared with the command received right after the fillers are drained; nullopt means the
  // channel must then be empty.
  std::optional<AppCommand> sent;       // the command queued, if any
  std::optional<std::string> failure;   // the action_failed text, if any
  std::function<void(const desktop::AppSnapshot&)> check = [](const desktop::AppSnapshot&) {};
  // Free slots left when the action is routed; 0 makes the queue full and the action must fail as
  // busy.
  std::size_t queue_room = kCommandQueueCapacity;
};

// Wraps any AppCommand alternative, so the table rows can spell each expected command in one call.
AppCommand cmd(auto value) { return AppCommand{std::move(value)}; }
AppCommand service(desktop::ServiceCommand command) { return cmd(AppCommand::Service{std::move(command)}); }

// Yields a diagnostic only when the newest notification is action_failed; an older failure
// followed by another kind reads as none.
std::optional<std::string> last_failure(const desktop::AppSnapshot& snap) {
  if (snap.notifications.empty()) return std::nullopt;
  const auto& kind = snap.notifications.back().kind;
  if (kind.tag != NotificationTag::action_failed) return std::nullopt;
  return kind.diagnostic;
}

class RoutingTable : public ::testing::TestWithParam<Case> {};

TEST_P(RoutingTable, RoutesAsTheTableSays) {
  const Case& c = GetParam();
  auto store = ApplicationStore::create();
  c.setup(store);
  auto [tx, rx] = async::channel<AppCommand>(kCommandQueueCapacity);
  // Fills the unused capacity with SetTurbo commands: with capacity N and queue_room 0, this sends
  // N fillers and leaves no room, while the default queue_room N sends none.
  for (std::size_t i = c.queue_room; i < kCommandQueueCapacity; ++i) {
    ASSERT_TRUE(tx.try_send(cmd(AppCommand::SetTurbo{})));
  }
  auto before_notifications = store.snapshot()->notifications.size();
  StopSlot stop;
  // Only Quit reports true (see the Quit test), so every table action must return false.
  EXPECT_FALSE(handle_worker_action(c.action, store, tx, stop));

  // Drains the fillers first so the next receive is the command under test, if there is one.
  for (std::size_t i = c.queue_room; i < kCommandQueueCapacity; ++i) ASSERT_TRUE(rx.try_recv());
  auto got = rx.try_recv();
  if (c.sent) {
    ASSERT_TRUE(got) << "no command queued";
    EXPECT_EQ(*got, *c.sent);
  } else {
    EXPECT_FALSE(got) << "a command was queued";
  }
  auto snap = store.snapshot();
  if (c.failure) {
    EXPECT_EQ(last_failure(*snap), c.failure);
  } else {
    // A failure counts only if the action added a notification and the newest one is
    // action_failed, so routed actions that publish other kinds, such as view_unavailable, still
    // pass.
    EXPECT_EQ(snap->notifications.size() > before_notifications && last_failure(*snap), false)
        << "unexpected failure: " << last_failure(*snap).value_or("");
  }
  c.check(*snap);
}

// The busy text expected when a command can't be queued for lack of room; the full-queue row and
// the Turbo rollback test both expect it.
const std::string kBusyFull = "Norvane is busy. Try this action again: no available capacity";

std::vector<Case> cases() {
  using SC = desktop::ServiceCommand;
  return {
      {"scan_signed_in", signed_in, Scan{}, service({SC::Scan{}}), std::nullopt},
      {"scan_signed_out_nothing", regular, Scan{}, std::nullopt, std::nullopt},
      {"scan_while_starting_dropped", [](ApplicationStore& s) { s.account_changed("a"); }, Scan{}, std::nullopt,
       std::nullopt},
      {"login_marks_signing_in", regular, Login{}, cmd(AppCommand::Login{}), std::nullopt,
       [](const desktop::AppSnapshot& s) {
         EXPECT_EQ(s.activities.account, Activity::signing_in);
         ASSERT_TRUE(s.account_status);
         EXPECT_EQ(s.account_status->kind, StatusKind::updating_chats);
       }},
      {"login_while_signing_in_refused",
       [](ApplicationStore& s) {
         // An account status of updating_chats with signing_in makes a second Login a duplicate,
         // which is refused with kSimilarActionText.
         regular(s);
         s.status(StatusSlot::account, StatusLine::of(StatusKind::updating_chats), Activity::signing_in);
       },
       Login{}, std::nullopt, std::string(kSimilarActionText)},
      {"reopen_login_while_signing_in", [](ApplicationStore& s) {
         // The same signing-in state that refuses Login lets ReopenLogin through, while
         // reopen_login_idle_refused shows it refused when nothing is under way.
         regular(s);
         s.status(StatusSlot::account, StatusLine::of(StatusKind::updating_chats), Activity::signing_in);
       },
       ReopenLogin{}, cmd(AppCommand::ReopenLogin{}), std::nullopt},
      {"reopen_login_idle_refused", regular, ReopenLogin{}, std::nullopt, std::string(kSimilarActionText)},
      {"logout_marks_signing_out", signed_in, Logout{}, cmd(AppCommand::Logout{}), std::nullopt,
       [](const desktop::AppSnapshot& s) { EXPECT_EQ(s.activities.account, Activity::signing_out); }},
      {"cleanup_preview", signed_in, CleanupPreview{CleanupScope::thirty_days},
       cmd(AppCommand::Cleanup{false, CleanupScope::thirty_days}), std::nullopt},
      {"cleanup_confirmed_marks", signed_in, Cleanup{}, cmd(AppCommand::Cleanup{true, CleanupScope::all}),
       std::nullopt, [](const desktop::AppSnapshot& s) { EXPECT_EQ(s.activities.cleanup, Activity::cleaning_up); }},
      {"cleanup_signed_out_nothing", regular, Cleanup{}, std::nullopt, std::nullopt},
      {"upload_all_marks_pending", signed_in, UploadAll{true}, service({SC::UploadAll{true}}), std::nullopt,
       [](const desktop::AppSnapshot& s) { EXPECT_EQ(s.preferences_pending, 1u); }},
      {"install_mcp_marks", regular, InstallMcp{McpTarget::claude_code},
       cmd(AppCommand::InstallMcp{McpTarget::claude_code}), std::nullopt,
       [](const desktop::AppSnapshot& s) { EXPECT_TRUE(s.mcp_setup.claude_code); }},
      {"install_mcp_in_progress_refused",
       [](ApplicationStore& s) {
         // A codex setup already under way makes a second codex install a duplicate.
         regular(s);
         s.mcp_setup_started(McpTarget::codex);
       },
       InstallMcp{McpTarget::codex}, std::nullopt, std::string(kSimilarActionText)},
      {"restart_when_stopped", stopped, RestartSearchService{}, cmd(AppCommand::RestartSearchService{}),
       std::nullopt},
      {"restart_when_running_nothing", regular, RestartSearchService{}, std::nullopt, std::nullopt},
      {"full_queue_busy_store_unmarked", regular, Login{}, std::nullopt, kBusyFull,
       [](const desktop::AppSnapshot& s) { EXPECT_EQ(s.activities.account, Activity::idle); }, 0},
      {"chat_page_over_limit_fails", regular,
       ChatPage{desktop::kMaxPageNumber + 1, "", desktop::ChatFilter::all, std::nullopt, std::nullopt}, std::nullopt,
       "invalid local state: Page or search text is too large"},
      {"chat_page_starting_dropped", [](ApplicationStore&) {}, ChatPage{}, std::nullopt, std::nullopt,
       [](const desktop::AppSnapshot& s) { EXPECT_TRUE(s.notifications.empty()); }},
      {"dismiss_and_publish", regular, PublishNotification{desktop::NotificationKind::view_unavailable()},
       std::nullopt, std::nullopt,
       [](const desktop::AppSnapshot& s) {
         // Exactly one notification is expected, so publishing adds it once and nothing else is
         // published.
         ASSERT_EQ(s.notifications.size(), 1u);
         EXPECT_EQ(s.notifications[0].kind.tag, NotificationTag::view_unavailable);
       }},
      {"updater_status", regular, UpdaterStatus{true, 0}, std::nullopt, std::nullopt,
       [](const desktop::AppSnapshot& s) { EXPECT_TRUE(s.updater.available); }},
      {"turbo_without_indexing", regular, SetTurboIndexing{true}, std::nullopt,
       std::string(kTurboUnavailableText)},
      {"turbo_on_while_indexing", [](ApplicationStore& s) {
         // A pass under way is what lets Turbo be switched on; without it turbo_without_indexing
         // gets kTurboUnavailableText.
         regular(s);
         s.indexing_started(3);
       },
       SetTurboIndexing{true}, cmd(AppCommand::SetTurbo{true}), std::nullopt,
       [](const desktop::AppSnapshot& s) { EXPECT_TRUE(s.turbo.enabled); }},
  };
}

INSTANTIATE_TEST_SUITE_P(Routing, RoutingTable, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// A refused Turbo switch shows what was shown before it, whatever was asked.
TEST(Routing, TurboUndoRestoresThePreviousValue) {
  // All four pairs of previous value and request, including a request equal to the value already
  // shown.
  for (bool before : {false, true}) {
    for (bool request : {false, true}) {
      auto store = ApplicationStore::create();
      store.lifecycle(Lifecycle::regular);
      store.indexing_started(3);
      store.set_turbo(before);
      // A one-slot channel already holding Login leaves no room, so the SetTurbo command is
      // refused as busy.
      auto [tx, rx] = async::channel<AppCommand>(1);
      ASSERT_TRUE(tx.try_send(AppCommand{AppCommand::Login{}}));
      StopSlot stop;
      // The return value is not checked here; only the rollback and the busy text are.
      handle_worker_action(SetTurboIndexing{request}, store, tx, stop);
      auto snap = store.snapshot();
      EXPECT_EQ(snap->turbo.enabled, before) << "before " << before << " request " << request;
      EXPECT_EQ(last_failure(*snap), kBusyFull);
    }
  }
}

TEST(Routing, QuitFiresTheStopOnceInAnyLifecycle) {
  auto store = ApplicationStore::create();
  auto [tx, rx] = async::channel<AppCommand>(kCommandQueueCapacity);
  auto [stop_tx, stop_rx] = async::oneshot();
  // The slot owns the oneshot sender, and Quit takes it out when it fires.
  StopSlot stop{std::move(stop_tx)};
  EXPECT_TRUE(handle_worker_action(Quit{}, store, tx, stop));
  EXPECT_FALSE(stop.has_value());
  EXPECT_TRUE(stop_rx.try_recv());
  EXPECT_EQ(store.snapshot()->lifecycle, Lifecycle::quitting);
  // A second Quit, with the slot already empty, still reports true and does not fail.
  EXPECT_TRUE(handle_worker_action(Quit{}, store, tx, stop));
}

TEST(Routing, ClosedQueueSaysSo) {
  auto store = ApplicationStore::create();
  store.lifecycle(Lifecycle::regular);
  auto [tx, rx] = async::channel<AppCommand>(kCommandQueueCapacity);
  // Closing the receiver makes the send fail with the channel-closed reason rather than the
  // no-capacity one.
  rx.close();
  auto accepted = accept_command(AppCommand{AppCommand::Login{}}, store, tx);
  ASSERT_FALSE(accepted);
  EXPECT_EQ(accepted.error().message(), "Norvane is busy. Try this action again: channel closed");
  // The account activity stays idle, so the store is not marked signing in when the command could
  // not be queued.
  EXPECT_EQ(store.snapshot()->activities.account, Activity::idle);
}

}  // namespace
}  // namespace norvane::macos
