/*
 * Exercises decode_snapshot on whole snapshot lines built by the fixture, each with one key
 * edited. The table-driven cases pin both which edits still decode and the exact error text. That
 * text names the failing key by its path, with dots for nested objects and brackets for array
 * indexes. The single tests cover duplicate keys, non-object lines, integer range edges, optional
 * keys, keys outside a kind, UTF-8 repair, the initial snapshot and values derived from several
 * snapshot fields.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ui/records/snapshot.h"
#include "ui/records/tests/snapshot_fixture.h"

namespace norvane::ui {
namespace {

using testing::snapshot;
using testing::snapshot_line;
namespace bj = boost::json;

// One edit to the base snapshot object and the exact error message it must produce; the name
// becomes the test name.
struct LineCase {
  const char* name;
  std::function<void(bj::object&)> edit;
  const char* error;  // nullptr: the line decodes
};

class ReadingRules : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadingRules, DecodeOrFailWithPath) {
  const LineCase& c = GetParam();
  // snapshot_line serialises the base object after the edit, so each case differs from a decodable
  // line only in the keys it touches.
  auto decoded = decode_snapshot(snapshot_line(c.edit));
  if (c.error == nullptr) {
    // The streamed error() is evaluated only when the expectation fails, so it is never read from
    // a successful result.
    EXPECT_TRUE(decoded.ok()) << decoded.error().message();
  } else {
    // ASSERT stops the case before error() is read from a result that decoded.
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().message(), c.error);
  }
}

// Unknown keys at any level are ignored and key order does not matter. Text values must match
// their table exactly, including case, and a missing key and a null key give different messages.
// Integers above 2^63 - 1 do not fit Int and negatives do not fit UInt64, while 0, 1.5 and "1" are
// rejected where a Bool or an integer is expected. Kinds require their own keys, such as backup
// for signed_in, while signed_out accepts an extra account.
const LineCase kLineCases[] = {
    {"extra_top_key", [](bj::object& o) { o["future_key"] = bj::array{1, 2}; }, nullptr},
    {"extra_key_in_turbo", [](bj::object& o) { o["turbo"].as_object()["gpu"] = 1; }, nullptr},
    {"keys_in_any_order", [](bj::object& o) { o.erase("chat_page"); o["chat_page"] = testing::page_json(); }, nullptr},
    {"lifecycle_case_differs", [](bj::object& o) { o["lifecycle"] = "Regular"; }, "lifecycle: unknown text"},
    {"lifecycle_not_text", [](bj::object& o) { o["lifecycle"] = 1; }, "lifecycle: expected a string"},
    {"session_unknown_status", [](bj::object& o) { o["session"] = bj::parse(R"({"status":"guest"})"); },
     "session.status: unknown kind"},
    {"signed_in_without_backup",
     [](bj::object& o) { o["session"] = bj::parse(R"({"status":"signed_in","account":"a@b"})"); },
     "session.backup: required key is missing"},
    {"signed_out_with_account",
     [](bj::object& o) { o["session"] = bj::parse(R"({"status":"signed_out","account":"a@b"})"); }, nullptr},
    {"cpu_percent_null", [](bj::object& o) { o["turbo"].as_object()["cpu_percent"] = nullptr; },
     "turbo.cpu_percent: required key is null"},
    {"local_null", [](bj::object& o) { o["local"] = nullptr; }, "local: required key is null"},
    {"instance_id_missing", [](bj::object& o) { o.erase("instance_id"); }, "instance_id: required key is missing"},
    {"account_status_missing", [](bj::object& o) { o.erase("account_status"); }, nullptr},
    {"preferences_pending_above_int",
     [](bj::object& o) { o["preferences_pending"] = std::uint64_t{9223372036854775808ull}; },
     "preferences_pending: integer out of range for Int"},
    {"catalog_total_above_int", [](bj::object& o) { o["catalog_total"] = std::uint64_t{9223372036854775808ull}; },
     "catalog_total: integer out of range for Int"},
    {"revision_negative", [](bj::object& o) { o["revision"] = -1; }, "revision: integer out of range for UInt64"},
    {"bool_as_zero", [](bj::object& o) { o["catalog_loaded"] = 0; }, "catalog_loaded: expected a Bool"},
    {"integer_as_fraction", [](bj::object& o) { o["catalog_total"] = 1.5; }, "catalog_total: expected an integer"},
    {"integer_as_text", [](bj::object& o) { o["catalog_total"] = "1"; }, "catalog_total: expected an integer"},
    {"status_kind_unknown", [](bj::object& o) { o["local"] = bj::parse(R"({"kind":"indexing"})"); },
     "local.kind: unknown kind"},
    {"progress_without_total",
     [](bj::object& o) { o["local"].as_object()["metrics"].as_object()["progress"] = bj::parse(R"({"completed":1})"); },
     "local.metrics.progress.total: required key is missing"},
    {"nested_chat_project_check",
     [](bj::object& o) { o["chats"].as_array()[0].as_object()["project"] = bj::parse(R"({"kind":"github","user":"","repo":"x"})"); },
     "chats[0].project.kind: Project fields must not be empty"},
    {"record_as_array", [](bj::object& o) { o["updater"] = bj::array{false, 0, 0}; }, "updater: expected an object"},
    {"mcp_text_outside_table", [](bj::object& o) { o["mcp"].as_object()["claude_code"] = "claudeCode"; },
     "mcp.claude_code: unknown text"},
    {"mcp_checking_and_installing",
     [](bj::object& o) { o["mcp"] = bj::parse(R"({"codex":"checking","claude_code":"installing"})"); }, nullptr},
    {"cleanup_scope_outside_table", [](bj::object& o) { o["cleanup_scope"] = "90_days"; }, "cleanup_scope: unknown text"},
    {"cleanup_completed_without_bytes",
     [](bj::object& o) { o["cleanup"] = bj::parse(R"({"kind":"completed","files":2})"); },
     "cleanup.bytes: required key is missing"},
    {"stale_notice_without_minutes",
     [](bj::object& o) { o["search_notices"] = bj::parse(R"([{"kind":"local_index","notice":{"kind":"stale"}}])"); },
     "search_notices[0].notice.minutes: required key is missing"},
    {"action_failed_without_diagnostic",
     [](bj::object& o) {
       o["notifications"] = bj::parse(R"([{"id":1,"kind":{"kind":"action_failed"},"published_at":1.0}])");
     },
     "notifications[0].kind.diagnostic: required key is missing"},
    {"page_without_request_id", [](bj::object& o) { o["chat_page"].as_object().erase("request_id"); },
     "chat_page.request_id: required key is missing"},
    {"page_error_other_kind",
     [](bj::object& o) { o["chat_page"].as_object()["error"] = bj::parse(R"({"kind":"timeout","diagnostic":"x"})"); },
     "chat_page.error.kind: unknown kind"},
    {"related_without_page", [](bj::object& o) { o["related"].as_object().erase("page"); },
     "related.page: required key is missing"},
    {"search_result_without_timestamp",
     [](bj::object& o) {
       bj::object hit{{"id", "m1"}, {"chat", testing::chat_json()}, {"role", "user"}, {"text", "t"}};
       o["search_results"] = bj::array{hit};
     },
     "search_results[0].timestamp: required key is missing"},
    {"source_with_underscore", [](bj::object& o) { o["chats"].as_array()[0].as_object()["source"] = "claude_code"; },
     "chats[0].source: unknown text"},
};

// The generator turns each case's name into the test name, so names must stay unique and limited
// to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, ReadingRules, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadingRules, ErrorsNeverQuoteTheValue) {
  // The rejected value is a text that appears nowhere in the expected error, so finding it there
  // would mean the message echoes input.
  auto decoded = decode_snapshot(snapshot_line([](bj::object& o) { o["lifecycle"] = "SECRET-TITLE"; }));
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().message().find("SECRET"), std::string::npos);
}

TEST(ReadingRules, RepeatedKeyTakesTheLastValue) {
  std::string line = snapshot_line();
  // Inserting at index 1, just after the opening brace, puts a "quitting" lifecycle before the
  // base line's "regular" one. The decoded value must be the later "regular".
  line.insert(1, R"("lifecycle":"quitting",)");
  auto decoded = decode_snapshot(line);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message();
  EXPECT_EQ(decoded->lifecycle, Lifecycle::regular);
}

TEST(ReadingRules, LineThatIsNotAnObjectFails) {
  // Covers an array, a number, an empty line, a line cut off after a key, and null. Each must fail
  // with a message starting with "line: ", which rfind at position 0 checks as a prefix.
  for (const char* line : {"[]", "42", "", "{\"instance_id\":", "null"}) {
    auto decoded = decode_snapshot(line);
    ASSERT_FALSE(decoded.ok()) << line;
    EXPECT_EQ(decoded.error().message().rfind("line: ", 0), 0u) << decoded.error().message();
  }
}

TEST(ReadingRules, IntegersReadExactlyAtTheEdgesOfTheirRange) {
  // Sets revision to the UInt64 maximum and the two Int fields to the Int maximum and minimum,
  // each of which must read back unchanged. An integer cpu_percent is accepted for a
  // floating-point field.
  AppSnapshot s = snapshot([](bj::object& o) {
    o["revision"] = std::numeric_limits<std::uint64_t>::max();
    o["preferences_pending"] = std::numeric_limits<std::int64_t>::max();
    o["catalog_total"] = std::numeric_limits<std::int64_t>::min();
    o["turbo"].as_object()["cpu_percent"] = 12;
  });
  EXPECT_EQ(s.revision, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(s.preferences_pending, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(s.catalog_total, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(s.turbo.cpu_percent, 12.0);
}

TEST(ReadingRules, OptionalKeysMissingOrNullReadAsNone) {
  // Removing the key and setting it to null both read as an absent optional, while the base line's
  // empty array reads as present and empty.
  EXPECT_FALSE(snapshot([](bj::object& o) { o.erase("search_results"); }).search_results.has_value());
  EXPECT_FALSE(snapshot([](bj::object& o) { o["search_results"] = nullptr; }).search_results.has_value());
  auto empty = snapshot().search_results;
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(snapshot([](bj::object& o) { o["account_status"] = nullptr; }).account_status.has_value());
}

TEST(ReadingRules, StrayKeysOfAKindAreIgnored) {
  AppSnapshot s = snapshot([](bj::object& o) {
    // The kinds stopping and checking take no error or files, so those keys are dropped and files
    // reads as 0.
    o["upload"] = bj::parse(R"({"kind":"stopping","error":"x"})");
    o["cleanup"] = bj::parse(R"({"kind":"checking","files":9})");
  });
  EXPECT_EQ(s.upload, StatusLine::of(StatusKind::stopping));
  EXPECT_EQ(s.cleanup.kind(), CleanupState::Kind::checking);
  EXPECT_EQ(s.cleanup.files(), 0);
}

TEST(ReadingRules, IllFormedUtf8IsRepairedBeforeReading) {
  std::string line = snapshot_line();
  // Three bytes of the chat title are replaced with the broken sequences. Decoding must still
  // succeed, with each broken sequence replaced in the title and the text around it kept.
  std::size_t at = line.find("Fix the build");
  line.replace(at, 3, "\xC3(\xE2\x82");  // a truncated two-byte and a truncated three-byte sequence
  auto decoded = decode_snapshot(line);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message();
  EXPECT_EQ(decoded->chats[0].title, "\xEF\xBF\xBD(\xEF\xBF\xBD the build");
}

TEST(Snapshot, InitialValues) {
  // initial() hands back one shared instance, as the address check at the end shows, with a
  // 20-item page size for both the chat and related pages.
  const AppSnapshot& s = AppSnapshot::initial();
  EXPECT_EQ(s.instance_id, "preview");
  EXPECT_EQ(s.lifecycle, Lifecycle::starting);
  EXPECT_EQ(s.local.kind(), StatusKind::local_not_started);
  EXPECT_EQ(s.upload.kind(), StatusKind::sign_in_to_upload);
  EXPECT_EQ(s.mcp.codex, McpState::checking);
  EXPECT_EQ(s.chat_page.size, 20);
  EXPECT_FALSE(s.chat_page.loading);
  EXPECT_EQ(s.related.page.size, 20);
  EXPECT_EQ(s.cleanup_scope, CleanupScope::all);
  EXPECT_EQ(&AppSnapshot::initial(), &s);
}

TEST(Snapshot, DerivedValues) {
  AppSnapshot s = snapshot([](bj::object& o) {
    // With both the account and cleanup activities busy, activity() reports signing_in. A pending
    // codex setup turns a missing connection into installing. A request_id of 2 ahead of
    // completed_id 1 leaves can_check false.
    o["activities"] = bj::parse(R"({"account":"signing_in","scan":"idle","cleanup":"cleaning_up","setup":"idle"})");
    o["mcp_setup"].as_object()["codex"] = true;
    o["mcp"].as_object()["codex"] = "missing";
    o["updater"] = bj::parse(R"({"available":true,"request_id":2,"completed_id":1})");
    o["session"] = bj::parse(R"({"status":"signed_in","account":"me@example.com","backup":"cloud"})");
  });
  EXPECT_EQ(s.activity(), Activity::signing_in);
  EXPECT_EQ(s.connection_state(McpHost::codex), McpState::installing);
  EXPECT_EQ(s.connection_state(McpHost::claude_code), McpState::installed);
  EXPECT_FALSE(s.updater.can_check());
  EXPECT_EQ(s.account(), "me@example.com");
  EXPECT_TRUE(s.upload_all());

  // With only a scan running and the base line's signed-out session, upload_all is false.
  AppSnapshot scanning = snapshot([](bj::object& o) {
    o["activities"] = bj::parse(R"({"account":"idle","scan":"scanning","cleanup":"idle","setup":"idle"})");
  });
  EXPECT_EQ(scanning.activity(), Activity::scanning);
  EXPECT_FALSE(scanning.upload_all());
}

TEST(Agents, HostsAndConnectionStates) {
  // codex comes first in kMcpHosts, and the display and asset names spell the claude_code host
  // differently.
  EXPECT_EQ(kMcpHosts[0], McpHost::codex);
  EXPECT_EQ(display_name(McpHost::claude_code), "Claude Code");
  EXPECT_EQ(icon_asset_name(McpHost::claude_code), "ClaudeCode");
  EXPECT_EQ(connection_state_of(McpState::installing), AgentConnectionState::working);
  EXPECT_EQ(connection_state_of(McpState::installed_for_another_server), AgentConnectionState::repair);
  EXPECT_EQ(connection_state_of(McpState::host_unavailable), AgentConnectionState::unavailable);
}

}  // namespace
}  // namespace norvane::ui
