/*
 * Checks how a StatusLine is written to JSON, read back and compared. sample_of builds a valid
 * line for any kind from the payload shape that payload_of reports, so the round-trip test can
 * walk every kind. The other tests pin the written forms, the reader's acceptance rules, which
 * fields equality looks at, and how backup_result maps an outcome to a line.
 */
#include "desktop-common/store/status_line.h"

#include <gtest/gtest.h>

#include "desktop-common/tests/record_test_util.h"

namespace norvane::desktop {
namespace {

using testing::json_of;
using testing::parse;

// Switching on the payload shape means a new kind needs no change here unless it brings a new
// shape. The return after the switch is reached only for a value outside the listed shapes.
StatusLine sample_of(StatusKind kind) {
  IndexMetrics index{ProgressCount{3, 10}, 3, 1, 42, 2};
  UploadMetrics upload{6, 2, 1, 1, 0};
  switch (payload_of(kind)) {
    case StatusPayload::none: return StatusLine::of(kind);
    // The quoted error text checks that quotes are escaped on writing and restored on reading.
    case StatusPayload::error: return StatusLine::failure(kind, "disk \"full\"");
    case StatusPayload::index_metrics: return StatusLine::index(kind, index);
    case StatusPayload::index_metrics_error: return StatusLine::index_failure(kind, index, "broken");
    case StatusPayload::upload_metrics: return StatusLine::upload(kind, upload);
    case StatusPayload::coverage: return StatusLine::backup_coverage({4, 6, 9, 1});
    case StatusPayload::host: return StatusLine::connecting_agent(McpTarget::claude_code);
    case StatusPayload::host_error: return StatusLine::agent_setup_failed(McpTarget::codex, "no codex");
  }
  return StatusLine::of(kind);
}

TEST(StatusLineTest, EveryKindWritesItsTagFirstAndReadsBackEqual) {
  int failure_kinds = 0;
  // Casting each index to StatusKind assumes kinds are numbered 0 to kStatusKindCount minus 1, in
  // the order of kStatusKindNames.
  for (std::size_t i = 0; i < kStatusKindCount; ++i) {
    auto kind = static_cast<StatusKind>(i);
    StatusLine line = sample_of(kind);
    std::string text = json_of(line);
    // rfind from position 0 matches only at the start, so this checks that the text begins with
    // the kind's tag.
    EXPECT_EQ(text.rfind("{\"kind\":\"" + std::string(kStatusKindNames[i]) + "\"", 0), 0u) << text;
    auto back = read_status_line(parse(text));
    ASSERT_TRUE(back.ok()) << text << ": " << back.error().message();
    EXPECT_EQ(*back, line) << text;
    if (text.find("\"error\":") != std::string::npos) ++failure_kinds;
  }
  // Exactly nine kinds write an error key, so adding or removing an error-carrying kind changes
  // this count.
  EXPECT_EQ(failure_kinds, 9);
}

TEST(StatusLineTest, WritesTheDocumentedForms) {
  EXPECT_EQ(json_of(StatusLine::of(StatusKind::stopping)), R"({"kind":"stopping"})");
  EXPECT_EQ(json_of(StatusLine::connecting_agent(McpTarget::claude_code)),
            R"({"kind":"connecting_agent","host":"claude_code"})");
  EXPECT_EQ(json_of(StatusLine::backup_coverage({4, 6, 9, 1})),
            R"({"kind":"backup_coverage","backed_up":4,"eligible":6,"total":9,"changing":1})");
  EXPECT_EQ(json_of(StatusLine::upload(StatusKind::checking_backups, {6, 2, 1, 1, 0})),
            R"({"kind":"checking_backups","metrics":{"eligible":6,"checked":2,"uploaded":1,"unchanged":1,"changing":0}})");
  EXPECT_EQ(json_of(StatusLine::index(StatusKind::local_indexing, {ProgressCount{3, 10}, 3, 0, 42, 0})),
            R"({"kind":"local_indexing","metrics":{"progress":{"completed":3,"total":10},"checked":3,"changing":0,"new_messages":42,"errors":0}})");
}

struct ReadCase {
  const char* text;
  const char* written;  // expected form written back; nullptr when reading must fail
};

TEST(StatusLineTest, ReadsByItsRules) {
  // Key order in the input does not matter and unknown keys are ignored. A duplicate key, a
  // missing or null required field, a wrongly cased or unknown kind, a non-object or a hyphenated
  // host all fail, and a missing progress reads as null. Counts accept up to 18446744073709551615,
  // the largest unsigned 64-bit value, and reject negatives, fractions, exponent forms and
  // anything larger.
  const ReadCase cases[] = {
      {R"({"error":"x","kind":"upload_failed"})", R"({"kind":"upload_failed","error":"x"})"},
      {R"({"kind":"upload_failed"})", nullptr},
      {R"({"kind":"upload_failed","error":null})", nullptr},
      {R"({"kind":"upload_failed","error":"a","error":"b"})", nullptr},
      {R"({"kind":"stopping","kind":"stopping"})", nullptr},
      {R"({"kind":"stopping","metrics":5})", R"({"kind":"stopping"})"},
      {R"({"kind":"local_indexing","metrics":{"checked":1,"changing":0,"new_messages":0,"errors":0}})",
       R"({"kind":"local_indexing","metrics":{"progress":null,"checked":1,"changing":0,"new_messages":0,"errors":0}})"},
      {R"({"kind":"local_index_complete","metrics":{"progress":null,"checked":1,"changing":0,"new_messages":0,"errors":0,"extra":true},"note":1})",
       R"({"kind":"local_index_complete","metrics":{"progress":null,"checked":1,"changing":0,"new_messages":0,"errors":0}})"},
      {R"({"kind":"local_indexing","metrics":{"checked":1,"changing":0,"errors":0}})", nullptr},
      {R"({"kind":"checking_backups","metrics":{"eligible":1,"checked":1,"uploaded":1,"unchanged":1}})", nullptr},
      {R"({"kind":"Stopping"})", nullptr},
      {R"({"kind":"paused"})", nullptr},
      {R"({"error":"x"})", nullptr},
      {R"("stopping")", nullptr},
      {R"({"kind":"connecting_agent","host":"claude-code"})", nullptr},
      {R"({"kind":"backup_coverage","backed_up":18446744073709551615,"eligible":0,"total":0,"changing":0})",
       R"({"kind":"backup_coverage","backed_up":18446744073709551615,"eligible":0,"total":0,"changing":0})"},
      {R"({"kind":"backup_coverage","backed_up":-1,"eligible":0,"total":0,"changing":0})", nullptr},
      {R"({"kind":"backup_coverage","backed_up":1.5,"eligible":0,"total":0,"changing":0})", nullptr},
      {R"({"kind":"backup_coverage","backed_up":1e3,"eligible":0,"total":0,"changing":0})", nullptr},
      {R"({"kind":"backup_coverage","backed_up":18446744073709551616,"eligible":0,"total":0,"changing":0})", nullptr},
  };
  for (const ReadCase& c : cases) {
    auto line = read_status_line(parse(c.text));
    if (!c.written) {
      EXPECT_FALSE(line.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(line.ok()) << c.text << ": " << line.error().message();
    EXPECT_EQ(json_of(*line), c.written);
  }
}

TEST(StatusLineTest, MissingPayloadKeyIsNamed) {
  auto line = read_status_line(parse(R"({"kind":"agent_setup_failed"})"));
  ASSERT_FALSE(line.ok());
  // The error message names the missing key in backticks.
  EXPECT_NE(line.error().message().find("`host`"), std::string::npos) << line.error().message();
}

TEST(StatusLineTest, EqualityLooksAtTheKindsPayloadOnly) {
  IndexMetrics with_progress{ProgressCount{1, 2}, 1, 0, 0, 0};
  IndexMetrics without_progress{std::nullopt, 1, 0, 0, 0};
  // Progress is part of the metrics, so lines differing only in it are unequal.
  EXPECT_NE(StatusLine::index(StatusKind::local_indexing, with_progress),
            StatusLine::index(StatusKind::local_indexing, without_progress));
  EXPECT_EQ(StatusLine::backup_coverage({1, 2, 3, 4}), StatusLine::backup_coverage({1, 2, 3, 4}));
  StatusLine stray = StatusLine::of(StatusKind::stopping);
  // An error set on a kind whose payload has no error is ignored by equality.
  stray.error = "left over";
  EXPECT_EQ(stray, StatusLine::of(StatusKind::stopping));
}

TEST(StatusLineTest, BackupResult) {
  struct Case {
    std::variant<BackupSummary, DesktopError> outcome;
    const char* expected;
  };
  // With BackupSummary{5, 1, 1, 1, 2}, backed_up is 1 + 1 = 2, eligible is 5 - 2 = 3, total is 5
  // and changing is 1. With nothing eligible, the line is no_local_chats_to_upload when the total
  // is 0 and no_chats_selected otherwise. Errors map by type, and any other error becomes
  // upload_failed with its message.
  const Case cases[] = {
      {BackupSummary{0, 0, 0, 0, 0}, R"({"kind":"no_local_chats_to_upload"})"},
      {BackupSummary{5, 0, 0, 0, 5}, R"({"kind":"no_chats_selected"})"},
      {BackupSummary{5, 1, 1, 1, 2}, R"({"kind":"backup_coverage","backed_up":2,"eligible":3,"total":5,"changing":1})"},
      {BackupSummary{4, 0, 0, 0, 0}, R"({"kind":"backup_coverage","backed_up":0,"eligible":4,"total":4,"changing":0})"},
      {DesktopError::not_logged_in(), R"({"kind":"sign_in_to_upload"})"},
      {DesktopError::authentication_rejected(), R"({"kind":"session_expired"})"},
      {DesktopError::invalid_state("bad"), R"({"kind":"upload_failed","error":"invalid local state: bad"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_of(StatusLine::backup_result(c.outcome)), c.expected);
}

}  // namespace
}  // namespace norvane::desktop
