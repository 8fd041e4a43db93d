/*
 * Tests the status list AppModel derives from a snapshot and how each status is rendered. Lists
 * builds a model from one snapshot edit and compares its statuses in order; other tests check
 * agent setup hosts and attention, search notices, the diagnostic, account texts and the toast
 * under an injected clock. The rendering tests fix which status in a list is selected, each
 * status's severity, rank and action, and its title and detail copy.
 */
#include <gtest/gtest.h>

#include "ui/model/tests/model_harness.h"

namespace norvane::ui {
namespace {

namespace bj = boost::json;
using testing::Edit;
using namespace app_status;

// Signed-in session with cloud backup, added by the cases that need cloud mode.
const char* kCloud = R"({"status":"signed_in","account":"me@example.com","backup":"cloud"})";

using testing::Harness;

// Builds a throwaway harness and returns its statuses by value, so each case starts from a fresh
// model.
std::vector<AppStatus> statuses(const Edit& edit) { return Harness(edit).model.statuses(); }

// The initial snapshot yields a single starting Busy status.
TEST(Statuses, InitialSnapshotIsStarting) {
  EXPECT_EQ(Harness(AppSnapshot::initial()).model.statuses(), (std::vector<AppStatus>{Busy{Activity::starting}}));
}

TEST(Statuses, Lists) {
  StatusLine expired = StatusLine::of(StatusKind::session_expired);
  StatusLine sign_out_failed = StatusLine::failure(StatusKind::sign_out_failed, "x");
  // Coverage line built from the same four numbers as the coverage_changing upload.
  StatusLine coverage2 = StatusLine::coverage(5, 8, 8, 2);
  struct Case {
    const char* name;
    Edit edit;
    std::vector<AppStatus> expected;
  };
  // Cases read as rules: local mode ends the list with LocalMode, quitting puts Stopping first,
  // and an empty catalog or a loading page leaves one status alone. Local mode hides an expired
  // session but lists a failed sign-out, and a cleanup shows as a Cleanup status in cloud but as a
  // Busy activity locally.
  const Case cases[] = {
      {"local_mode", {}, {LocalMode{}}},
      {"quitting_first", [](bj::object& o) { o["lifecycle"] = "quitting"; }, {Stopping{}, LocalMode{}}},
      {"no_chats", [](bj::object& o) { o["catalog_total"] = 0; }, {NoChats{}}},
      {"page_loading", [](bj::object& o) { o["chat_page"].as_object()["loading"] = true; }, {Busy{Activity::starting}}},
      {"up_to_date",
       [](bj::object& o) {
         o["session"] = bj::parse(kCloud);
         // Eight of eight backed up with nothing changing gives a single UpToDate.
         o["upload"] = bj::parse(R"({"kind":"backup_coverage","backed_up":8,"eligible":8,"total":8,"changing":0})");
       },
       {UpToDate{}}},
      {"coverage_changing",
       [](bj::object& o) {
         o["session"] = bj::parse(kCloud);
         // Five of eight with two changing gives the coverage line instead.
         o["upload"] = bj::parse(R"({"kind":"backup_coverage","backed_up":5,"eligible":8,"total":8,"changing":2})");
       },
       {Service{coverage2}}},
      {"cloud_sign_in_line", [](bj::object& o) { o["session"] = bj::parse(kCloud); },
       {Service{StatusLine::of(StatusKind::sign_in_to_upload)}, Service{StatusLine::of(StatusKind::sign_in_to_upload)}}},
      {"local_mode_hides_expired_account", [](bj::object& o) { o["account_status"] = bj::parse(R"({"kind":"session_expired"})"); },
       {LocalMode{}}},
      {"local_mode_lists_failed_account",
       [](bj::object& o) { o["account_status"] = bj::parse(R"({"kind":"sign_out_failed","error":"x"})"); },
       {Service{sign_out_failed}, LocalMode{}}},
      {"cloud_lists_expired_account",
       [](bj::object& o) {
         o["session"] = bj::parse(kCloud);
         o["account_status"] = bj::parse(R"({"kind":"session_expired"})");
         // The finished upload check supplies the UpToDate that follows the account line.
         o["upload"] = bj::parse(R"({"kind":"upload_check_complete"})");
       },
       {Service{expired}, UpToDate{}}},
      {"cleanup_in_cloud",
       [](bj::object& o) {
         o["session"] = bj::parse(kCloud);
         o["activities"].as_object()["cleanup"] = "cleaning_up";
         // The checking state is what the Cleanup status carries.
         o["cleanup"] = bj::parse(R"({"kind":"checking"})");
         o["upload"] = bj::parse(R"({"kind":"upload_check_complete"})");
       },
       {Cleanup{CleanupState::of(CleanupState::Kind::checking)}, UpToDate{}}},
      {"cleanup_activity_in_local_mode", [](bj::object& o) { o["activities"].as_object()["cleanup"] = "cleaning_up"; },
       {Busy{Activity::cleaning_up}, LocalMode{}}},
      {"setup_line_and_attention",
       [](bj::object& o) {
         o["setup_status"] = bj::parse(R"({"kind":"connecting_agent","host":"codex"})");
         // One host missing and the other installed gives missing attention for the first host
         // only, listed between the setup line and LocalMode.
         o["mcp"] = bj::parse(R"({"codex":"missing","claude_code":"installed"})");
       },
       {Service{StatusLine::host(StatusKind::connecting_agent, McpHost::codex)},
        AgentSetup{{AgentSetupAttention::Kind::missing, {McpHost::codex}}}, LocalMode{}}},
  };
  for (const Case& c : cases) EXPECT_EQ(statuses(c.edit), c.expected) << c.name;
}

TEST(Statuses, AgentSetupHostsAndAttention) {
  using K = AgentSetupAttention::Kind;
  struct Case {
    const char* codex;
    const char* claude;
    std::vector<McpHost> hosts;
    std::optional<AgentSetupAttention> attention;
  };
  const std::vector<McpHost> both{McpHost::codex, McpHost::claude_code};
  // Missing on one host and installed for another server on the other gives mixed attention over
  // both; check failures on both give check_failed; both checking lists both with no attention; an
  // unavailable host is left out, so installed plus unavailable lists none.
  for (const Case& c : {
           Case{"missing", "installed_for_another_server", both, AgentSetupAttention{K::mixed, both}},
           Case{"missing", "installed", {McpHost::codex}, AgentSetupAttention{K::missing, {McpHost::codex}}},
           Case{"checking", "checking", both, std::nullopt},
           Case{"check_failed", "check_failed", both, AgentSetupAttention{K::check_failed, both}},
           Case{"host_unavailable", "installed_for_another_server", {McpHost::claude_code},
                AgentSetupAttention{K::repair, {McpHost::claude_code}}},
           Case{"installed", "host_unavailable", {}, std::nullopt},
       }) {
    Harness h([&](bj::object& o) { o["mcp"] = bj::object{{"codex", c.codex}, {"claude_code", c.claude}}; });
    EXPECT_EQ(h.model.agent_setup_hosts(), c.hosts) << c.codex << " " << c.claude;
    EXPECT_EQ(h.model.agent_setup_attention(), c.attention) << c.codex << " " << c.claude;
  }
  // A running setup is listed but never asks for attention.
  Harness installing([](bj::object& o) {
    o["mcp"] = bj::parse(R"({"codex":"missing","claude_code":"installed"})");
    o["mcp_setup"].as_object()["codex"] = true;
  });
  EXPECT_EQ(installing.model.agent_setup_hosts(), std::vector<McpHost>{McpHost::codex});
  EXPECT_FALSE(installing.model.agent_setup_attention());
}

// The same notices and errors are checked three ways. Locally only one notice counts and the local
// error is the diagnostic; in cloud both notices count and the cleanup error comes before the
// local and upload errors; a failed agent setup's error comes before the local error; with none of
// them there is no diagnostic.
TEST(Statuses, SearchNoticesAndDiagnostic) {
  auto notices = [](bj::object& o) {
    o["search_notices"] = bj::parse(R"([{"kind":"local_index","notice":{"kind":"not_checked"}},
                                        {"kind":"remote_unavailable","notice":{"kind":"timed_out"}}])");
    o["cleanup"] = bj::parse(R"({"kind":"failed","error":"cleanup broke"})");
    o["local"] = bj::parse(R"({"kind":"local_unavailable","error":"local broke"})");
    o["upload"] = bj::parse(R"({"kind":"upload_failed","error":"upload broke"})");
  };
  Harness local(notices);
  EXPECT_EQ(local.model.search_notices().size(), 1u);
  EXPECT_EQ(local.model.diagnostic(), "local broke");  // the cleanup and upload errors need cloud backup
  Harness cloud([&](bj::object& o) {
    notices(o);
    o["session"] = bj::parse(kCloud);
  });
  EXPECT_EQ(cloud.model.search_notices().size(), 2u);
  EXPECT_EQ(cloud.model.diagnostic(), "cleanup broke");
  Harness setup([&](bj::object& o) {
    notices(o);
    o["setup_status"] = bj::parse(R"({"kind":"agent_setup_failed","host":"codex","error":"setup broke"})");
  });
  EXPECT_EQ(setup.model.diagnostic(), "setup broke");
  Harness none([](bj::object&) {});
  EXPECT_FALSE(none.model.diagnostic());
}

// Each row sets the session and the account activity: a running sign-in or sign-out sets all three
// texts, otherwise only a signed-in cloud session shows the account and account settings, and a
// local backup session still offers sign out.
TEST(Statuses, AccountTexts) {
  struct Case {
    const char* session;
    const char* account_activity;
    const char* title;
    const char* detail;
    const char* action;
  };
  for (const Case& c : {
           Case{R"({"status":"signed_out"})", "signing_out", "Signing out…", "Ending this account session", "Signing out…"},
           Case{R"({"status":"signed_out"})", "signing_in", "Signing in…", "Complete sign-in in your browser", "Signing in…"},
           Case{R"({"status":"signed_out"})", "idle", "Local privacy", "Settings", "Sign in…"},
           Case{R"({"status":"signed_in","account":"me","backup":"local"})", "idle", "Local privacy", "Settings", "Sign out…"},
           Case{kCloud, "idle", "me@example.com", "Account settings", "Sign out…"},
       }) {
    Harness h([&](bj::object& o) {
      o["session"] = bj::parse(c.session);
      o["activities"].as_object()["account"] = c.account_activity;
    });
    EXPECT_EQ(h.model.account_title(), c.title);
    EXPECT_EQ(h.model.account_detail(), c.detail);
    EXPECT_EQ(h.model.account_action_title(), c.action);
  }
}

// Notifications published at 100.0 and 100.5: at 100.6 the newer one shows, at 102.2 neither does,
// so a toast is gone 1.7 seconds after publication, and at 100.2 only the first has been
// published, so it shows.
TEST(Statuses, ToastFollowsTheInjectedClock) {
  Harness h([](bj::object& o) {
    o["notifications"] = bj::parse(R"([{"id":1,"kind":{"kind":"copied","subject":"project"},"published_at":100.0},
                                       {"id":2,"kind":{"kind":"view_unavailable"},"published_at":100.5}])");
  });
  double now = 100.6;
  // The lambda captures now by reference, so each reassignment moves the clock for later toast
  // calls.
  h.model.set_clock([&] { return now; });
  EXPECT_EQ(h.model.toast(), (ToastMessage{2, "This view is no longer available."}));
  now = 102.2;
  EXPECT_FALSE(h.model.toast());
  now = 100.2;
  EXPECT_EQ(h.model.toast(), (ToastMessage{1, "Project copied"}));
}

// --- Status rendering -------------------------------------------------------------------------

const StatusLine kWorkingLine = StatusLine::of(StatusKind::discovering_chats);
const StatusLine kActionLine = StatusLine::failure(StatusKind::app_error, "x");
const StatusLine kWarningLine = StatusLine::of(StatusKind::signed_out);

// Each case gives the index selected must return, compared by address so the element itself comes
// back. Using the Properties ranks, an action Local at 6 beats a working Service at 4, Stopping at
// 8 beats action lines at 7 and 6, a warning Service is chosen over UpToDate at equal rank 0, and
// Busy is chosen over Cleanup at equal rank 2.
TEST(StatusRendering, Selection) {
  struct Case {
    std::vector<AppStatus> list;
    std::size_t winner;
  };
  for (const Case& c : {
           Case{{Local{kWorkingLine}, UpToDate{}}, 0},
           Case{{Service{kWorkingLine}, Local{kActionLine}}, 1},
           Case{{Service{kWarningLine}, UpToDate{}}, 0},
           Case{{Busy{Activity::scanning}, Cleanup{CleanupState::of(CleanupState::Kind::checking)}}, 0},
           Case{{Service{kActionLine}, Local{kActionLine}, Stopping{}}, 2},
           Case{{Service{kActionLine}, AgentSetup{}}, 0},
       }) {
    EXPECT_EQ(&status_rendering::selected(c.list), &c.list[c.winner]);
  }
}

// Failure lines ask for view_error, with Service ranked above Local (7 over 6, and 4 over 3 when
// working). Agent setup attention opens settings at 5, Stopping ranks highest at 8, a warning is
// attention at 0, and plain states are normal at 0.
TEST(StatusRendering, Properties) {
  AgentSetupAttention attention{AgentSetupAttention::Kind::repair, {McpHost::claude_code}};
  struct Case {
    AppStatus status;
    StatusProperties properties;
  };
  for (const Case& c : {
           Case{Service{kActionLine}, {StatusSeverity::attention, 7, StatusAction::of(StatusAction::Kind::view_error)}},
           Case{Service{kWorkingLine}, {StatusSeverity::working, 4, std::nullopt}},
           Case{Service{kWarningLine}, {StatusSeverity::attention, 0, std::nullopt}},
           Case{Local{kActionLine}, {StatusSeverity::attention, 6, StatusAction::of(StatusAction::Kind::view_error)}},
           Case{Local{kWorkingLine}, {StatusSeverity::working, 3, std::nullopt}},
           Case{Local{StatusLine::of(StatusKind::local_not_started)}, {StatusSeverity::normal, 0, std::nullopt}},
           Case{AgentSetup{attention}, {StatusSeverity::attention, 5, StatusAction::open_settings(attention)}},
           Case{Busy{Activity::idle}, {StatusSeverity::working, 2, std::nullopt}},
           Case{Cleanup{}, {StatusSeverity::working, 2, std::nullopt}},
           Case{Stopping{}, {StatusSeverity::working, 8, std::nullopt}},
           Case{NoChats{}, {StatusSeverity::normal, 0, std::nullopt}},
           Case{LocalMode{}, {StatusSeverity::normal, 0, std::nullopt}},
           Case{UpToDate{}, {StatusSeverity::normal, 0, std::nullopt}},
       }) {
    EXPECT_EQ(status_rendering::properties(c.status), c.properties);
  }
}

// Cleanup removing groups its count with thousands separators, 1204 as 1,204, and keeps the plural
// wording at 0, while a failed cleanup falls back to generic updating text.
TEST(StatusRendering, Copy) {
  struct Case {
    AppStatus status;
    StatusCopy copy;
  };
  for (const Case& c : {
           Case{Local{kWorkingLine}, {"Finding chats…", "Looking for Codex and Claude Code conversations."}},
           Case{AgentSetup{{AgentSetupAttention::Kind::missing, {McpHost::codex}}},
                {"Connect Codex and Claude Code", "Open Settings to check Codex."}},
           Case{Busy{Activity::starting}, {"Starting Norvane…", "Starting local services."}},
           Case{Busy{Activity::idle}, {"Up to date", "Chat history is current."}},
           Case{Busy{Activity::scanning}, {"Finding chats…", "Looking for local chat changes."}},
           Case{Busy{Activity::signing_in}, {"Signing in…", "Complete sign-in in your browser."}},
           Case{Busy{Activity::signing_out}, {"Signing out…", "Ending this account session."}},
           Case{Busy{Activity::cleaning_up}, {"Freeing space…", "Checking which saved chats can be removed."}},
           Case{Busy{Activity::installing_mcp}, {"Connecting agents…", "Updating agent connections."}},
           Case{Cleanup{CleanupState::of(CleanupState::Kind::removing, 1204, 1)}, {"Freeing space…", "Removing 1,204 local chat files."}},
           Case{Cleanup{CleanupState::of(CleanupState::Kind::removing, 0, 0)}, {"Freeing space…", "Removing 0 local chat files."}},
           Case{Cleanup{CleanupState::of(CleanupState::Kind::checking)}, {"Checking local chat files", "Finding backed-up chats to review."}},
           Case{Cleanup{CleanupState::failed("x")}, {"Freeing space…", "Updating local chat files."}},
           Case{Stopping{}, {"Stopping Norvane…", "Waiting for local services to stop."}},
           Case{NoChats{}, {"No chats found", "Start a chat in Codex or Claude Code. It will appear automatically."}},
           Case{LocalMode{}, {"Local history is ready", "Chats stay on this computer."}},
           Case{UpToDate{}, {"Up to date", "Local history and online backups are current."}},
       }) {
    EXPECT_EQ(status_rendering::copy(c.status), c.copy);
  }
}

}  // namespace
}  // namespace norvane::ui
