/*
 * Tests how AppModel turns user operations into encoded command lines for the service, and when it
 * holds them back. Each test builds a Harness, shapes the fixture snapshot with a JSON edit,
 * drives the model, then compares the lines taken from the harness and the model's local fields. A
 * parameterised table checks guarded operations against states that block or allow them. The other
 * tests cover signals, page moves, cleanup scope handling and a subscription that outlives its
 * source.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

#include "ui/model/tests/model_harness.h"

namespace norvane::ui {
namespace {

namespace bj = boost::json;
using testing::Edit;

// Session JSON for a signed-in account with cloud backup; kLocalBackup differs only in backup, so
// tests can contrast the two modes.
const char* kCloud = R"({"status":"signed_in","account":"me@example.com","backup":"cloud"})";
const char* kLocalBackup = R"({"status":"signed_in","account":"me@example.com","backup":"local"})";

// Returns an Edit that sets the session to kCloud, usable as a whole harness edit or called on an
// object inside a larger edit.
Edit signed_in_cloud() {
  return [](bj::object& o) { o["session"] = bj::parse(kCloud); };
}

using testing::Harness;

// While the initial snapshot is current, every command but quit is dropped: login and search send
// nothing, yet the query still changes locally, and quit both sends and puts the page back on
// overview.
TEST(AppModel, GateDropsEverythingButQuitBeforeRegular) {
  Harness h;
  h.publish_initial();
  h.model.login();
  h.model.update_chat_search("a");
  EXPECT_TRUE(h.take().empty());
  EXPECT_EQ(h.model.fields().query, "a");  // local changes still happen
  h.model.set_page(Page::settings);
  h.model.quit();
  EXPECT_EQ(h.take(), (std::vector<std::string>{R"({"command":"quit"})"}));
  EXPECT_EQ(h.model.fields().page, Page::overview);
}

// With lifecycle at quitting, another quit sends nothing and leaves the page where it was.
TEST(AppModel, QuitDoesNothingWhileQuitting) {
  Harness h([](bj::object& o) { o["lifecycle"] = "quitting"; });
  h.model.set_page(Page::settings);
  h.model.quit();
  EXPECT_TRUE(h.take().empty());
  EXPECT_EQ(h.model.fields().page, Page::settings);
}

// Each search change sends its own chat_page for page 0 with the full current text; quick
// keystrokes are not merged.
TEST(AppModel, TypingSendsOneChatPagePerChange) {
  Harness h;
  for (const char* text : {"a", "ab", "abc"}) h.model.update_chat_search(text);
  EXPECT_EQ(h.take(), (std::vector<std::string>{
                          R"({"number":0,"query":"a","filter":"all","command":"chat_page"})",
                          R"({"number":0,"query":"ab","filter":"all","command":"chat_page"})",
                          R"({"number":0,"query":"abc","filter":"all","command":"chat_page"})",
                      }));
}

// One guard row: name labels the generated test, edit shapes the snapshot, operation drives the
// model, and lines is the exact output, empty when the guard blocks.
struct GuardCase {
  const char* name;
  Edit edit;
  std::function<void(AppModel&)> operation;
  std::vector<std::string> lines;
};

class Guards : public ::testing::TestWithParam<GuardCase> {};

TEST_P(Guards, SendOnlyWhenAllowed) {
  Harness h(GetParam().edit);
  GetParam().operation(h.model);
  EXPECT_EQ(h.take(), GetParam().lines);
}

// Builds an activities object with account, scan and cleanup as given and setup always idle, so a
// case can mark one activity busy.
auto activities(const char* account, const char* scan = "idle", const char* cleanup = "idle") {
  return bj::object{{"account", account}, {"scan", scan}, {"cleanup", cleanup}, {"setup", "idle"}};
}

// Most cases pair a blocking state that expects no lines with an allowing state that expects the
// command. reopen_login is the reverse of login and is sent only while signing in; a toast
// dismissal through toast_at never reaches the service.
const GuardCase kGuards[] = {
    {"turbo_while_index_complete", {}, [](AppModel& m) { m.set_turbo_indexing(true); }, {}},
    {"turbo_while_indexing",
     [](bj::object& o) { o["local"] = bj::parse(R"({"kind":"local_indexing","metrics":{"checked":1,"changing":0,"new_messages":0,"errors":0}})"); },
     [](AppModel& m) { m.set_turbo_indexing(true); },
     {R"({"enabled":true,"command":"set_turbo_indexing"})"}},
    {"upload_all_with_pending_preferences",
     [](bj::object& o) { o["session"] = bj::parse(kCloud); o["preferences_pending"] = 1; },
     [](AppModel& m) { m.set_upload_all(true); }, {}},
    {"upload_all_signed_in", signed_in_cloud(), [](AppModel& m) { m.set_upload_all(false); },
     {R"({"enabled":false,"command":"upload_all"})"}},
    {"upload_all_signed_out", {}, [](AppModel& m) { m.set_upload_all(true); }, {}},
    {"restart_while_running", {}, [](AppModel& m) { m.restart_search_service(); }, {}},
    {"restart_while_stopped", [](bj::object& o) { o["local"] = bj::parse(R"({"kind":"search_service_stopped","error":"x"})"); },
     [](AppModel& m) { m.restart_search_service(); }, {R"({"command":"restart_search_service"})"}},
    {"login_while_signing_in", [](bj::object& o) { o["activities"] = activities("signing_in"); },
     [](AppModel& m) { m.login(); }, {}},
    {"login_idle", {}, [](AppModel& m) { m.login(); }, {R"({"command":"login"})"}},
    {"reopen_login_while_signing_in", [](bj::object& o) { o["activities"] = activities("signing_in"); },
     [](AppModel& m) { m.reopen_login(); }, {R"({"command":"reopen_login"})"}},
    {"reopen_login_idle", {}, [](AppModel& m) { m.reopen_login(); }, {}},
    {"logout_signed_out", {}, [](AppModel& m) { m.logout(); }, {}},
    {"logout_while_signing_out",
     [](bj::object& o) { o["session"] = bj::parse(kCloud); o["activities"] = activities("signing_out"); },
     [](AppModel& m) { m.logout(); }, {}},
    {"logout_signed_in", signed_in_cloud(), [](AppModel& m) { m.logout(); }, {R"({"command":"logout"})"}},
    {"scan_while_scanning",
     [](bj::object& o) { o["session"] = bj::parse(kCloud); o["activities"] = activities("idle", "scanning"); },
     [](AppModel& m) { m.scan(); }, {}},
    {"retry_scan", signed_in_cloud(), [](AppModel& m) { m.perform(StatusAction::of(StatusAction::Kind::retry_scan)); },
     {R"({"command":"scan"})"}},
    {"install_while_installing", [](bj::object& o) { o["mcp_setup"].as_object()["codex"] = true; },
     [](AppModel& m) { m.install_mcp(McpHost::codex); }, {}},
    {"install_other_host", [](bj::object& o) { o["mcp_setup"].as_object()["codex"] = true; },
     [](AppModel& m) { m.install_mcp(McpHost::claude_code); }, {R"({"host":"claude_code","command":"install_mcp"})"}},
    {"check_for_updates", {}, [](AppModel& m) { m.check_for_updates(); }, {R"({"command":"check_for_updates"})"}},
    {"show_toast", {}, [](AppModel& m) { m.show_toast(NotificationKind::copied(CopySubject::branch)); },
     {R"({"notification":{"kind":"copied","subject":"branch"},"command":"publish_notification"})"}},
    {"open_cleanup_while_cleaning",
     [](bj::object& o) { o["session"] = bj::parse(kCloud); o["activities"] = activities("idle", "idle", "cleaning_up"); },
     [](AppModel& m) { m.open_cleanup(); }, {}},
    {"open_cleanup_in_local_mode", [](bj::object& o) { o["session"] = bj::parse(kLocalBackup); },
     [](AppModel& m) { m.open_cleanup(); }, {}},
    {"open_cleanup_idle", signed_in_cloud(), [](AppModel& m) { m.open_cleanup(); },
     {R"({"scope":"thirty_days","command":"cleanup_preview"})"}},
    {"confirm_cleanup_zero_files",
     [](bj::object& o) { o["session"] = bj::parse(kCloud); o["cleanup"] = bj::parse(R"({"kind":"ready","files":0,"bytes":0})"); },
     [](AppModel& m) { m.confirm_cleanup(); }, {}},
    {"confirm_cleanup_ready",
     [](bj::object& o) { o["session"] = bj::parse(kCloud); o["cleanup"] = bj::parse(R"({"kind":"ready","files":2,"bytes":9})"); },
     [](AppModel& m) { m.confirm_cleanup(); }, {R"({"command":"cleanup"})"}},
    {"dismiss_is_never_sent", {}, [](AppModel& m) { m.toast_at(0); }, {}},
};

// The name generator turns each case's name into the test suffix, so a failure names the guarded
// operation.
INSTANTIATE_TEST_SUITE_P(Operations, Guards, ::testing::ValuesIn(kGuards),
                         [](const auto& info) { return std::string(info.param.name); });

// While a cleanup runs the preview is withheld but the page still opens; in local backup mode the
// page stays on overview.
TEST(AppModel, OpenCleanupWhileCleaningOnlyShowsThePage) {
  Harness h([](bj::object& o) { o["session"] = bj::parse(kCloud); o["activities"] = activities("idle", "idle", "cleaning_up"); });
  h.model.open_cleanup();
  EXPECT_EQ(h.model.fields().page, Page::cleanup);
  Harness local([](bj::object& o) { o["session"] = bj::parse(kLocalBackup); });
  local.model.open_cleanup();
  EXPECT_EQ(local.model.fields().page, Page::overview);
}

// The scope change clears the cleanup query and confirmation. Two identical ninety-day previews
// are expected across the scope change and the later scope-less preview_cleanup, and the cleanup
// page request then carries the emptied query.
TEST(AppModel, PreviewWithScopeKeepsItAndResetsTheReview) {
  Harness h(signed_in_cloud());
  h.model.update_cleanup_search("old");
  h.model.set_confirmation(true);
  h.take();
  h.model.set_cleanup_scope(CleanupScope::ninety_days);
  // Once the service has answered, a preview asked for without a scope uses the stored one.
  h.publish([](bj::object& o) {
    signed_in_cloud()(o);
    o["cleanup"] = bj::parse(R"({"kind":"ready","files":1,"bytes":1})");
  });
  h.model.preview_cleanup();
  EXPECT_EQ(h.take(), (std::vector<std::string>{R"({"scope":"ninety_days","command":"cleanup_preview"})",
                                                R"({"scope":"ninety_days","command":"cleanup_preview"})"}));
  EXPECT_EQ(h.model.fields().cleanup_query, "");
  EXPECT_FALSE(h.model.fields().confirmation);
  h.model.set_cleanup_page(2);
  EXPECT_EQ(h.take(), (std::vector<std::string>{R"({"number":2,"query":"","command":"cleanup_page"})"}));
}

// Status actions and errors only move the page and never send: a failed setup opens settings,
// view_error opens the error page, and show_error switches to the error page for a failure line
// but not for a plain status line.
TEST(AppModel, PerformAndShowError) {
  Harness h;
  h.model.perform(StatusAction::open_settings(AgentSetupAttention::failed(McpHost::codex)));
  EXPECT_EQ(h.model.fields().page, Page::settings);
  h.model.perform(StatusAction::of(StatusAction::Kind::view_error));
  EXPECT_EQ(h.model.fields().page, Page::error);
  h.model.set_page(Page::chats);
  h.model.show_error(StatusLine::of(StatusKind::agent_setup_unavailable));
  EXPECT_EQ(h.model.fields().page, Page::chats);
  h.model.show_error(StatusLine::failure(StatusKind::app_error, "x"));
  EXPECT_EQ(h.model.fields().page, Page::error);
  EXPECT_TRUE(h.take().empty());
}

// A new snapshot leaves every local field as it was and fires snapshotChanged exactly once, though
// lifecycle and session both change.
TEST(AppModel, NewSnapshotResetsNothingAndAnnouncesOnce) {
  Harness h;
  h.model.show_project("github:octo/tool");
  ModelState before = h.model.fields();
  QSignalSpy spy(&h.model, &AppModel::snapshotChanged);
  h.publish([](bj::object& o) { o["lifecycle"] = "starting"; o["session"] = bj::parse(kCloud); });
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(h.model.fields(), before);
}

// The source is destroyed before its subscription, so publish has nothing to reach; the test
// passes if the call returns.
TEST(AppModel, SubscriptionOutlivedBySourceDoesNothing) {
  auto source = std::make_unique<SnapshotSource>();
  SnapshotSubscription subscription = source->make_adapter();
  source.reset();
  subscription.publish(testing::snapshot());  // no crash, nothing kept alive
}

// Setting the same search text twice emits searchChanged once, and one page change emits
// pageChanged once, so an unchanged value is not announced again.
TEST(AppModel, FieldGroupsAnnounceTheirChanges) {
  Harness h;
  QSignalSpy page(&h.model, &AppModel::pageChanged);
  QSignalSpy search(&h.model, &AppModel::searchChanged);
  h.model.update_chat_search("x");
  h.model.update_chat_search("x");
  h.model.set_page(Page::chats);
  EXPECT_EQ(search.count(), 1);
  EXPECT_EQ(page.count(), 1);
}

}  // namespace
}  // namespace norvane::ui
