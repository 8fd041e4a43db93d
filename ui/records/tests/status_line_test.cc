/*
 * Checks how each StatusLine kind decoded from JSON maps to a phase, title, detail, required
 * action and diagnostic. It also checks the metric rows and progress counts built from index,
 * upload and coverage numbers. read_line decodes a kind object through read_record, and with
 * builds that object from a kind name and its extra keys. The kinds table and its JSON run in
 * StatusKind order, so a case's index is also its kind, which both the test names and the count
 * check depend on.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ui/records/reader.h"
#include "ui/records/status_line.h"
#include "ui/records/tests/snapshot_fixture.h"

namespace norvane::ui {
namespace {

// A failed read records a failure and returns a default StatusLine, so the caller's expectations
// still run.
StatusLine read_line(const char* json) {
  auto line = read_record<StatusLine>(boost::json::parse(json));
  EXPECT_TRUE(line.ok()) << json;
  return line.ok() ? *line : StatusLine{};
}

using A = StatusAction::Kind;

// Expected output for one kind. action is empty when the line needs no button, and diagnostic says
// whether the error text "boom" must come back.
struct KindCase {
  const char* json;
  Phase phase;
  const char* title;
  const char* detail;
  std::optional<A> action;
  bool diagnostic;
};

// Minimal metric objects for the index and upload kinds, with every count at 0 except checked,
// which is 1 for the index kinds.
constexpr const char* kIdx = R"("metrics":{"checked":1,"changing":0,"new_messages":0,"errors":0})";
constexpr const char* kUp = R"("metrics":{"eligible":0,"checked":0,"uploaded":0,"unchanged":0,"changing":0})";

std::string with(const char* kind, const char* rest = "") {
  // Example: with("stopping") gives {"kind":"stopping"}, and a non-empty rest is joined after a
  // comma inside the same braces.
  return std::string(R"({"kind":")") + kind + "\"" + (*rest ? "," : "") + rest + "}";
}

class StatusKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(StatusKinds, PhaseTextsActionAndDiagnostic) {
  const KindCase& c = GetParam();
  StatusLine line = read_line(c.json);
  EXPECT_EQ(line.phase(), c.phase);
  EXPECT_EQ(line.title(), c.title);
  EXPECT_EQ(line.detail(), c.detail);
  auto action = line.required_action();
  EXPECT_EQ(action.has_value(), c.action.has_value());
  if (action && c.action) EXPECT_EQ(action->kind, *c.action);
  EXPECT_EQ(line.diagnostic().has_value(), c.diagnostic);
  if (c.diagnostic) EXPECT_EQ(*line.diagnostic(), "boom");
}

// Kept in StatusKind declaration order, so entry i must describe kind i. The strings live in this
// array for the whole run, so the c_str() pointers that kKinds takes from them stay valid.
const std::string kJson[] = {
    with("local_not_started"),
    with("discovering_chats"),
    with("checking_indexed_chats", kIdx),
    with("local_indexing", kIdx),
    with("local_indexing_failed", (std::string(kIdx) + R"(,"error":"boom")").c_str()),
    with("local_index_complete", kIdx),
    with("local_index_failed", (std::string(kIdx) + R"(,"error":"boom")").c_str()),
    with("local_unavailable", R"("error":"boom")"),
    with("search_service_stopped", R"("error":"boom")"),
    with("search_service_starting"),
    with("checking_backups", kUp),
    with("upload_progress", kUp),
    with("no_local_chats_to_upload"),
    with("no_chats_selected"),
    with("sign_in_to_upload"),
    with("signing_out"),
    with("signed_out"),
    with("sign_out_failed", R"("error":"boom")"),
    with("session_expired"),
    with("backup_coverage", R"("backed_up":5,"eligible":8,"total":8,"changing":0)"),
    with("upload_failed", R"("error":"boom")"),
    with("updating_chats"),
    with("checking_saved_copies"),
    with("upload_check_complete"),
    with("agent_setup_unavailable"),
    with("connecting_agent", R"("host":"claude_code")"),
    with("agent_setup_updated"),
    with("agent_setup_failed", R"("host":"codex","error":"boom")"),
    with("app_error", R"("error":"boom")"),
    with("cleanup_failed", R"("error":"boom")"),
    with("stopping"),
};

const char* kIndexDetail = "Local indexing does not upload chats.";
const char* kSignIn = "Sign in from the account row to back up chats online.";

// An action does not imply a diagnostic: agent_setup_unavailable offers view_error with no error
// text, and session_expired offers sign_in without one.
const KindCase kKinds[] = {
    {kJson[0].c_str(), Phase::idle, "Local history is ready", "Local history is ready on this computer.", {}, false},
    {kJson[1].c_str(), Phase::working, "Finding chats…", "Looking for Codex and Claude Code conversations.", {}, false},
    {kJson[2].c_str(), Phase::working, "Checking indexed chats…", kIndexDetail, {}, false},
    {kJson[3].c_str(), Phase::working, "Indexing chats", kIndexDetail, {}, false},
    {kJson[4].c_str(), Phase::working, "Indexing chats", kIndexDetail, A::view_error, true},
    {kJson[5].c_str(), Phase::idle, "Local history is ready", kIndexDetail, {}, false},
    {kJson[6].c_str(), Phase::warning, "Local indexing failed", kIndexDetail, A::view_error, true},
    {kJson[7].c_str(), Phase::unavailable, "Norvane could not start", "The local service could not start.", A::view_error, true},
    {kJson[8].c_str(), Phase::unavailable, "Search service stopped", "Restart it to search your local history.",
     A::restart_search_service, true},
    {kJson[9].c_str(), Phase::working, "Starting search service…", "Local search will resume when it’s ready.", {}, false},
    {kJson[10].c_str(), Phase::working, "Checking backups…", "Verifying existing online copies.", {}, false},
    {kJson[11].c_str(), Phase::working, "Backing up chats", "Creating and verifying online copies.", {}, false},
    {kJson[12].c_str(), Phase::idle, "No local chats to upload", "No local chat files are available for upload.", {}, false},
    {kJson[13].c_str(), Phase::idle, "Local history is ready", "Chats stay on this computer.", {}, false},
    {kJson[14].c_str(), Phase::warning, "Local history is ready", kSignIn, {}, false},
    {kJson[15].c_str(), Phase::working, "Signing out…", "Ending this account session.", {}, false},
    {kJson[16].c_str(), Phase::warning, "Local history is ready", kSignIn, {}, false},
    {kJson[17].c_str(), Phase::warning, "Could not sign out", "Review the error before signing in again.", A::retry_sign_out, true},
    {kJson[18].c_str(), Phase::warning, "Sign in to resume backups", "Your local history remains available.", A::sign_in, false},
    {kJson[19].c_str(), Phase::idle, "Backup incomplete", "Some chats are not backed up yet.", {}, false},
    {kJson[20].c_str(), Phase::warning, "Online backup failed", "Your local history is safe.", A::retry_scan, true},
    {kJson[21].c_str(), Phase::working, "Updating chat history…", "Checking local changes and eligible online copies.", {}, false},
    {kJson[22].c_str(), Phase::working, "Checking saved copies…", "Verifying online copies before calculating removable files.", {}, false},
    {kJson[23].c_str(), Phase::idle, "Upload check complete", "The latest check of online copies is complete.", {}, false},
    {kJson[24].c_str(), Phase::warning, "MCP setup unavailable", "MCP setup is unavailable in this app mode.", A::view_error, false},
    {kJson[25].c_str(), Phase::working, "Connecting Norvane to Claude Code…", "Updating the agent’s local connection.", {}, false},
    {kJson[26].c_str(), Phase::idle, "Agent setup updated", "The agent can use Norvane after it restarts.", {}, false},
    {kJson[27].c_str(), Phase::warning, "Codex MCP setup failed", "Open Settings to repair the MCP setup.", A::open_settings, true},
    {kJson[28].c_str(), Phase::warning, "Norvane error", "View error details.", A::view_error, true},
    {kJson[29].c_str(), Phase::warning, "Cleanup failed", "No files were removed.", A::view_error, true},
    {kJson[30].c_str(), Phase::working, "Stopping Norvane…", "Waiting for local services to stop.", {}, false},
};

// Names each instance after its kind's text by casting the parameter index to StatusKind, which
// holds only while both tables follow enum order.
INSTANTIATE_TEST_SUITE_P(All31, StatusKinds, ::testing::ValuesIn(kKinds), [](const auto& info) {
  return std::string(text_of(static_cast<StatusKind>(info.index)));
});

// Fails when a kind is added to the enum without a row here.
TEST(StatusLine, EveryKindIsInTheTable) { EXPECT_EQ(std::size(kKinds), kStatusKindCount); }

TEST(StatusLine, IndexMetricsRowsAndProgress) {
  // Index metrics give four rows, with the errors row flagged and last. A progress object adds a
  // fifth row in front, formatted with grouping, as in "1,234 of 5,000".
  StatusLine without = read_line(with("local_indexing", kIdx).c_str());
  ASSERT_EQ(without.metrics().size(), 4u);
  EXPECT_EQ(without.metrics()[0], (StatusMetric{"Chats indexed", "1", false}));
  EXPECT_EQ(without.metrics()[3], (StatusMetric{"Errors", "0", true}));
  EXPECT_FALSE(without.progress());

  const char* with_progress =
      R"("metrics":{"progress":{"completed":1234,"total":5000},"checked":1,"changing":0,"new_messages":0,"errors":0})";
  StatusLine indexing = read_line(with("local_indexing", with_progress).c_str());
  EXPECT_EQ(indexing.metrics()[0], (StatusMetric{"Progress", "1,234 of 5,000", false}));
  EXPECT_EQ(indexing.progress(), (ProgressCount{1234, 5000}));
  // A finished index shows the row but has no progress.
  StatusLine complete = read_line(with("local_index_complete", with_progress).c_str());
  EXPECT_EQ(complete.metrics().size(), 5u);
  EXPECT_FALSE(complete.progress());
}

TEST(StatusLine, UploadRowsProgressAndDetail) {
  // Protected is uploaded plus unchanged, 3 + 4 = 7 of eligible 10, which is also the progress
  // count. Zero eligible gives "0 of 0" and no progress. A nonzero changing count adds a waiting
  // row and switches the detail.
  StatusLine empty = read_line(with("upload_progress", kUp).c_str());
  EXPECT_EQ(empty.metrics(), (std::vector<StatusMetric>{{"Chats protected", "0 of 0", false}}));
  EXPECT_FALSE(empty.progress());

  StatusLine busy = read_line(with("upload_progress",
      R"("metrics":{"eligible":10,"checked":0,"uploaded":3,"unchanged":4,"changing":2})").c_str());
  EXPECT_EQ(busy.metrics(), (std::vector<StatusMetric>{{"Chats protected", "7 of 10", false},
                                                        {"Active chats waiting", "2", false}}));
  EXPECT_EQ(busy.progress(), (ProgressCount{7, 10}));
  EXPECT_EQ(busy.detail(), "Active chats will be checked again when they stop changing.");
}

TEST(StatusLine, BackupCoverageTitlesDetailsAndRows) {
  struct Case {
    std::int64_t backed_up, eligible, total, changing;
    const char* title;
    const char* detail;
  };
  // Any changing chats give the waiting title. Otherwise, backed_up equal to eligible gives the
  // selected title when eligible is below total and the all title when it equals total. backed_up
  // below eligible gives the incomplete title.
  for (const Case& c : {Case{5, 8, 8, 1, "Waiting for active chats", "Active chats wait until their files stop changing."},
                        Case{8, 8, 10, 0, "Selected chats backed up", "Online copies verified for selected chats."},
                        Case{10, 10, 10, 0, "All chats backed up", "Every local chat has a verified online copy."},
                        Case{3, 8, 8, 0, "Backup incomplete", "Some chats are not backed up yet."}}) {
    StatusLine line = StatusLine::coverage(c.backed_up, c.eligible, c.total, c.changing);
    EXPECT_EQ(line.title(), c.title);
    EXPECT_EQ(line.detail(), c.detail);
  }
  // The rows are backed up, eligible minus backed up (8 - 5 = 3), total minus eligible (8 - 8 =
  // 0), and changing.
  EXPECT_EQ(StatusLine::coverage(5, 8, 8, 1).metrics(),
            (std::vector<StatusMetric>{{"Backed up", "5", false}, {"Not yet backed up", "3", false},
                                       {"Not selected", "0", false}, {"Changing", "1", false}}));
  // A difference may be negative; one out of the Int range stops at its end instead of overflowing.
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // eligible kMin minus backed_up kMax stops at kMin, and total kMax minus eligible kMin stops at
  // kMax, while 8 - 9 gives -1.
  auto rows = StatusLine::coverage(kMax, kMin, kMax, 0).metrics();
  EXPECT_EQ(rows[1].value, "-9,223,372,036,854,775,808");
  EXPECT_EQ(rows[2].value, "9,223,372,036,854,775,807");
  EXPECT_EQ(StatusLine::coverage(9, 8, 8, 0).metrics()[1].value, "-1");
  // Two of these fields at kMax still give a protected count of kMax rather than a wrapped sum.
  UploadMetrics huge{kMax, 0, kMax, kMax, 0};
  EXPECT_EQ(StatusLine::upload(StatusKind::upload_progress, huge).progress(), (ProgressCount{kMax, kMax}));
}

TEST(StatusLine, AgentSetupFailedActionAndAttention) {
  // A failed setup's action opens Settings with attention for the failing host, and its detail
  // names that host.
  StatusLine line = read_line(with("agent_setup_failed", R"("host":"codex","error":"boom")").c_str());
  auto action = line.required_action();
  ASSERT_TRUE(action);
  EXPECT_EQ(*action, StatusAction::open_settings(AgentSetupAttention::failed(McpHost::codex)));
  EXPECT_EQ(action->button_title(), "Open Settings");
  EXPECT_EQ(action->attention.detail(), "Open Settings to check Codex.");
  EXPECT_EQ(action->attention.title(), "Connect Codex and Claude Code");

  using K = AgentSetupAttention::Kind;
  // Several hosts are joined with "and", and an empty host list leaves nothing between "check" and
  // the full stop.
  EXPECT_EQ((AgentSetupAttention{K::mixed, {McpHost::codex, McpHost::claude_code}}.detail()),
            "Open Settings to check Codex and Claude Code.");
  EXPECT_EQ((AgentSetupAttention{K::missing, {}}.detail()), "Open Settings to check .");
}

TEST(StatusLine, ButtonTitles) {
  // retry_scan and retry_sign_out share one button title.
  EXPECT_EQ(StatusAction::of(A::sign_in).button_title(), "Sign In");
  EXPECT_EQ(StatusAction::of(A::retry_scan).button_title(), "Try Again");
  EXPECT_EQ(StatusAction::of(A::retry_sign_out).button_title(), "Try Again");
  EXPECT_EQ(StatusAction::of(A::restart_search_service).button_title(), "Restart");
  EXPECT_EQ(StatusAction::of(A::view_error).button_title(), "View Details");
}

}  // namespace
}  // namespace norvane::ui
