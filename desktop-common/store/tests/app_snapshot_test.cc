/*
 * Checks that an AppSnapshot written by write_snapshot reads back equal through
 * read_app_snapshot_text, and pins down the text format: compact output, key order, which keys may
 * be absent or null, and how repeated and unknown keys are handled. The helpers written and
 * round_trip wrap the writer and reader. When either step fails they record a gtest failure and
 * return an empty string or a default snapshot, so the comparison that follows fails instead of
 * crashing. busy_snapshot moves every field off its starting value, and later tests drop, repeat
 * or null single keys of its text through without and parse.
 */
#include "desktop-common/store/app_snapshot.h"

#include <gtest/gtest.h>

#include <limits>

#include "common/json/writer.h"
#include "desktop-common/tests/record_test_util.h"

namespace norvane::desktop {
namespace {

using common::json::Value;
using testing::parse;

// The largest 64-bit count, used so the round trips show such values come back unchanged.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::string written(const AppSnapshot& snapshot) {
  auto text = write_snapshot(snapshot);
  EXPECT_TRUE(text.ok());
  // An empty string never reads back as a snapshot, so a failed write also shows up as a mismatch
  // in the caller.
  return text.ok() ? *text : std::string();
}

// On a failed read the message carries both the reader's error and the whole text. The default
// AppSnapshot returned then has a different instance_id, so the caller's equality check fails too.
AppSnapshot round_trip(const AppSnapshot& snapshot) {
  std::string text = written(snapshot);
  auto back = read_app_snapshot_text(text);
  EXPECT_TRUE(back.ok()) << (back.ok() ? "" : back.error().message()) << "\n" << text;
  return back.ok() ? *back : AppSnapshot();
}

// Rows built here differ only in id, so tests can tell them apart, swap them or look them up by
// key.
ChatEntry row(std::string id) {
  ChatEntry entry;
  entry.id = std::move(id);
  entry.title = "t";
  entry.chat_ref = default_chat_ref();  // as every row read back from JSON has it
  return entry;
}

// Every field away from its starting value, counts at the ends of their range.
AppSnapshot busy_snapshot() {
  // Starting from initial() gives the snapshot a freshly generated instance_id; every other field
  // is overwritten below.
  AppSnapshot s = AppSnapshot::initial();
  s.revision = kMax;
  s.lifecycle = Lifecycle::regular;
  s.session = SessionMode::signed_in_as("user@example.com", BackupMode::cloud);
  s.account_generation = 3;
  s.activities = {Activity::signing_in, Activity::scanning, Activity::cleaning_up, Activity::installing_mcp};
  s.preferences_pending = 2;
  s.updater = {true, 5, 4};
  s.mcp = {McpStatus::installed, McpStatus::check_failed};
  s.mcp_setup = {true, false};
  s.local = StatusLine::index(StatusKind::local_indexing, {ProgressCount{1, kMax}, 1, 0, 0, 0});
  // 150.25 is exactly representable as a float, so it compares equal after being written as text
  // and read back.
  s.turbo = {true, 150.25f, kMax};
  s.upload = StatusLine::backup_coverage({1, 2, 3, 0});
  s.account_status = StatusLine::failure(StatusKind::sign_out_failed, "offline");
  s.setup_status = StatusLine::connecting_agent(McpTarget::codex);
  ChatEntry chat = row("codex/a");
  chat.subagent = SubagentInfo{"codex/p", "a/b", std::nullopt};
  chat.project = RemoteProject{"git.example.com:2222", "team/repo"};
  chat.revision = GitRevision{std::nullopt, "deadbeef"};
  // A non-ASCII path checks that UTF-8 text survives the writer and reader unchanged.
  chat.project_path = "/work/ü";
  s.chats = {chat, row("claude-code/b")};
  s.search_results = {ChatSearchResult{"msg_1", chat, "user", "2025-01-01T00:00:00+00:00", "hi"}};
  s.search_notices = {SearchNotice::local_index({IndexCoverageKind::stale, 42}),
                      SearchNotice::remote_unavailable(RemoteSearchNotice::timed_out)};
  s.chat_page = PageState{1, 20, 21, false, 9, "q", ChatFilter::local, "github:u/r", PageFailure{"boom"}};
  // The second project has no name and no worktrees, covering the empty forms of both.
  s.projects = {ProjectEntry{"github:u/r", "r", 4, {{"w", 4, "/w", "main"}}}, ProjectEntry{"unavailable", {}, 1, {}}};
  s.project_page = PageState{0, 20, 2, false, 1, "", ChatFilter::all, std::nullopt, std::nullopt};
  s.selected_chat = chat;
  s.related = RelatedChats{row("codex/p"), {row("codex/c1")}, {0, 20, 1}};
  s.catalog_loaded = true;
  s.catalog_total = kMax;
  s.cleanup = CleanupUpdate::ready(3, kMax);
  s.cleanup_chats = {row("codex/old")};
  s.cleanup_page = PageState{2, 20, 41, false, 4, "x", ChatFilter::uploaded, std::nullopt, std::nullopt};
  s.cleanup_scope = CleanupScope::ninety_days;
  // 1765432100.987 has no exact binary form, so the equality check after the round trip needs the
  // writer to emit enough digits for the same double to be parsed back.
  s.notifications = {Notification{1, NotificationKind::copied(CopySubject::commit), 0.5},
                     Notification{kMax, NotificationKind::login_item_check_failed(std::nullopt), 1765432100.987}};
  return s;
}

// Parses the text, erases one top-level key and serialises the result again. The expectation fails
// if the key was not there, so a test cannot name a key the writer does not emit.
std::string without(const std::string& text, std::string_view key) {
  Value value = parse(text);
  EXPECT_TRUE(value.as_object().erase(key)) << key;
  return common::json::to_string(value);
}

// 36 characters with '4' at index 14 is the hyphenated form of a version 4 UUID. Two calls to
// initial() must give different ids.
TEST(AppSnapshotTest, StartingSnapshotRoundTrips) {
  AppSnapshot initial = AppSnapshot::initial();
  EXPECT_EQ(initial.instance_id.size(), 36u);
  EXPECT_EQ(initial.instance_id[14], '4');
  EXPECT_NE(initial.instance_id, AppSnapshot::initial().instance_id);
  EXPECT_EQ(round_trip(initial), initial);
  std::string text = written(initial);
  // The writer emits compact JSON with no whitespace between tokens.
  EXPECT_EQ(text.find(' '), std::string::npos);
  // Empty optional statuses are written as explicit nulls rather than left out, and the keys
  // appear in this order.
  EXPECT_NE(text.find(R"("account_status":null,"setup_status":null,"chats":[])"), std::string::npos) << text;
}

// The 30 top-level keys follow the struct's declaration order, with instance_id first, local at
// index 10 and notifications last.
TEST(AppSnapshotTest, BusySnapshotRoundTripsInDeclarationOrder) {
  AppSnapshot busy = busy_snapshot();
  EXPECT_EQ(round_trip(busy), busy);
  Value value = parse(written(busy));
  std::vector<std::string> keys;
  for (const auto& member : value.as_object()) keys.push_back(member.key);
  // The size is asserted first so that keys[10] below cannot index past the end.
  ASSERT_EQ(keys.size(), 30u);
  EXPECT_EQ(keys.front(), "instance_id");
  EXPECT_EQ(keys[10], "local");
  EXPECT_EQ(keys.back(), "notifications");
}

// Walks every StatusKind from 0 to kStatusKindCount - 1 and builds a line whose payload matches
// payload_of(kind). The same line goes into both local and account_status, so each kind is checked
// in a plain slot and in an optional one.
TEST(AppSnapshotTest, EveryStatusLineAndNotificationKindRoundTrips) {
  AppSnapshot snapshot = AppSnapshot::initial();
  for (std::size_t i = 0; i < kStatusKindCount; ++i) {
    auto kind = static_cast<StatusKind>(i);
    // Kinds with StatusPayload::none keep this payload-free line, because their case in the switch
    // leaves it unchanged.
    StatusLine line = StatusLine::of(kind);
    switch (payload_of(kind)) {
      case StatusPayload::error: line = StatusLine::failure(kind, "e"); break;
      case StatusPayload::index_metrics: line = StatusLine::index(kind, {std::nullopt, 1, 2, 3, 4}); break;
      case StatusPayload::index_metrics_error: line = StatusLine::index_failure(kind, {ProgressCount{0, 1}, 0, 0, 0, kMax}, "e"); break;
      case StatusPayload::upload_metrics: line = StatusLine::upload(kind, {kMax, 1, 2, 3, 4}); break;
      case StatusPayload::coverage: line = StatusLine::backup_coverage({kMax, 0, 1, 2}); break;
      case StatusPayload::host: line = StatusLine::connecting_agent(McpTarget::claude_code); break;
      case StatusPayload::host_error: line = StatusLine::agent_setup_failed(McpTarget::claude_code, "e"); break;
      case StatusPayload::none: break;
    }
    snapshot.local = line;
    snapshot.account_status = line;
    EXPECT_EQ(round_trip(snapshot), snapshot) << to_string(kind);
  }
  // One notification of each factory shown, with ids 1 to 7 and a fractional time of 7.25 in the
  // last entry.
  snapshot.notifications = {
      {1, NotificationKind::copied(CopySubject::project), 1},
      {2, NotificationKind::login_item_registration_failed("x"), 2},
      {3, NotificationKind::login_item_check_failed(std::nullopt), 3},
      {4, NotificationKind::view_unavailable(), 4},
      {5, NotificationKind::action_failed("refused"), 5},
      {6, NotificationKind::preference_save_failed("disk"), 6},
      {7, NotificationKind::restart_required(McpTarget::codex), 7.25},
  };
  EXPECT_EQ(round_trip(snapshot), snapshot);
}

// Removes the eight optional keys one at a time. Each falls back to its default: empty turbo and
// mcp_setup, no cleanup chats, PageState::starting(), CleanupScope::all, and empty account_status,
// setup_status and selected_chat.
TEST(AppSnapshotTest, KeysThatMayBeMissingTakeTheirDefaults) {
  AppSnapshot busy = busy_snapshot();
  std::string text = written(busy);
  for (std::string_view key : {"turbo", "mcp_setup", "cleanup_chats", "cleanup_page", "cleanup_scope",
                               "account_status", "setup_status", "selected_chat"}) {
    // Each removal parses and rewrites the whole text, so the text stays valid JSON between
    // removals.
    text = without(text, key);
  }
  auto back = read_app_snapshot_text(text);
  ASSERT_TRUE(back.ok()) << back.error().message();
  AppSnapshot expected = busy;
  expected.turbo = {};
  expected.mcp_setup = {};
  expected.cleanup_chats.clear();
  expected.cleanup_page = PageState::starting();
  expected.cleanup_scope = CleanupScope::all;
  expected.account_status.reset();
  expected.setup_status.reset();
  expected.selected_chat.reset();
  EXPECT_EQ(*back, expected);
}

// Every key not in the optional list must make reading fail with the message "missing field
// `key`".
TEST(AppSnapshotTest, EveryOtherKeyIsRequiredAndNamed) {
  const std::string text = written(busy_snapshot());
  int required = 0;
  const Value value = parse(text);
  for (const auto& member : value.as_object()) {
    const std::string& key = member.key;
    auto back = read_app_snapshot_text(without(text, key));
    // This list must stay the same as the one in KeysThatMayBeMissingTakeTheirDefaults.
    bool may_be_missing = key == "turbo" || key == "mcp_setup" || key == "cleanup_chats" || key == "cleanup_page" ||
                          key == "cleanup_scope" || key == "account_status" || key == "setup_status" ||
                          key == "selected_chat";
    if (may_be_missing) {
      EXPECT_TRUE(back.ok()) << key;
      continue;
    }
    ++required;
    ASSERT_FALSE(back.ok()) << key;
    EXPECT_EQ(back.error().message(), "missing field `" + key + "`");
  }
  // 22 is the 30 keys counted above minus the 8 optional ones.
  EXPECT_EQ(required, 22);
}

TEST(AppSnapshotTest, RefusesRepeatedKeysAndSkipsUnknownOnes) {
  std::string text = written(AppSnapshot::initial());
  std::string repeated = text;
  // Inserting at index 1 puts the new member right after the opening brace. The trailing comma is
  // valid because the original object has members after it, and chats then appears twice.
  repeated.insert(1, R"("chats":[],)");
  auto twice = read_app_snapshot_text(repeated);
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error().message(), "duplicate field `chats`");

  std::string extra = text;
  // The unknown key later appears twice, with nested values, yet is skipped without a duplicate
  // error: the duplicate check applies to known fields only.
  extra.insert(1, R"("later":{"chats":[1,2]},"more":[{"x":null}],"later":1,)");
  auto back = read_app_snapshot_text(extra);
  ASSERT_TRUE(back.ok()) << back.error().message();
  // The expected value is the plain text read back, not AppSnapshot::initial(), because each
  // initial() call generates a new instance_id.
  EXPECT_EQ(*back, *read_app_snapshot_text(text));
}

// set replaces the existing value with null. Only account_status and selected_chat take null.
// turbo and cleanup_scope may be absent from the text but are still refused as null.
TEST(AppSnapshotTest, NullIsOnlyAcceptedForTheOptionalFields) {
  std::string text = written(busy_snapshot());
  auto with_null = [&](std::string_view key) {
    Value value = parse(text);
    value.as_object().set(std::string(key), Value(nullptr));
    return read_app_snapshot_text(common::json::to_string(value));
  };
  auto absent = with_null("account_status");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->account_status);
  EXPECT_TRUE(with_null("selected_chat").ok());
  for (std::string_view key : {"turbo", "chats", "cleanup_scope", "revision", "session"}) {
    EXPECT_FALSE(with_null(key).ok()) << key;
  }
}

// Each case pairs an input with its rewritten form, or nullptr when reading must fail. signed_out
// drops the account, keys are rewritten in the order status, account, backup, enum values are
// case-sensitive, a repeated account is refused, and status is required.
TEST(AppSnapshotTest, SessionModes) {
  struct Case {
    const char* text;
    const char* written;  // nullptr: reading fails
  };
  const Case cases[] = {
      {R"({"status":"signed_out","account":"a"})", R"({"status":"signed_out"})"},
      {R"({"backup":"cloud","account":"a","status":"signed_in"})", R"({"status":"signed_in","account":"a","backup":"cloud"})"},
      {R"({"status":"signed_in","account":"a"})", nullptr},
      {R"({"status":"signed_in","account":"a","backup":"Cloud"})", nullptr},
      {R"({"status":"signed_in","account":"a","account":"b","backup":"local"})", nullptr},
      {R"({"status":"Signed_in","account":"a","backup":"local"})", nullptr},
      {R"({"account":"a"})", nullptr},
  };
  for (const Case& c : cases) {
    auto session = read_session_mode(parse(c.text));
    if (!c.written) {
      EXPECT_FALSE(session.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(session.ok()) << c.text;
    EXPECT_EQ(testing::json_of(*session), c.written);
  }
  // The error names the first missing field, here backup.
  auto missing = read_session_mode(parse(R"({"status":"signed_in","account":"a"})"));
  EXPECT_EQ(missing.error().message(), "missing field `backup`");
}

// Equality covers instance_id and revision as well as content, and lists compare element by
// element in order.
TEST(AppSnapshotTest, EqualityCoversIdentityAndListOrder) {
  AppSnapshot a = busy_snapshot();
  AppSnapshot b = a;
  EXPECT_EQ(a, b);
  b.revision = 1;
  EXPECT_NE(a, b);
  b = a;
  b.instance_id = AppSnapshot::initial().instance_id;
  EXPECT_NE(a, b);
  b = a;
  std::swap(b.chats[0], b.chats[1]);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace norvane::desktop
