/*
 * Tests how notification records go to JSON and back. Each kind is written and read back to an
 * equal value. Exact written forms are compared as strings. The readers are given hand-written
 * JSON to pin down which inputs they accept and how they rewrite them. Two more checks cover the
 * notification list, which keeps only the newest kMaxNotifications entries, and the conversion of
 * clock time points to floating seconds.
 */
#include "desktop-common/store/notification.h"

#include <gtest/gtest.h>

#include "desktop-common/tests/record_test_util.h"

namespace norvane::desktop {
namespace {

using testing::json_of;
using testing::parse;

// The table mixes present, absent and empty diagnostics, so the round trip is checked for the
// written null as well as for strings.
TEST(NotificationTest, EveryKindRoundTrips) {
  const NotificationKind kinds[] = {
      NotificationKind::copied(CopySubject::chat_id),
      NotificationKind::login_item_registration_failed("denied"),
      NotificationKind::login_item_registration_failed(std::nullopt),
      NotificationKind::login_item_check_failed(std::nullopt),
      NotificationKind::view_unavailable(),
      NotificationKind::action_failed("no"),
      NotificationKind::preference_save_failed(""),
      NotificationKind::restart_required(McpTarget::claude_code),
  };
  // Pre-incrementing gives ids 1 through 8, so each notification in the loop is distinct.
  std::uint64_t id = 0;
  for (const NotificationKind& kind : kinds) {
    // The timestamp carries six fractional digits, so an equal read-back shows the fraction
    // survives writing and reading.
    Notification notification{++id, kind, 1765000000.123456};
    std::string text = json_of(notification);
    auto back = read_notification(parse(text));
    // ASSERT ends the test at the first unreadable text and prints that text with the reader's
    // message.
    ASSERT_TRUE(back.ok()) << text << ": " << back.error().message();
    EXPECT_EQ(*back, notification) << text;
  }
}

TEST(NotificationTest, WritesTheDocumentedForms) {
  EXPECT_EQ(json_of(NotificationKind::copied(CopySubject::chat_id)), R"({"kind":"copied","subject":"chat_id"})");
  // An absent diagnostic is written as an explicit null, not left out.
  EXPECT_EQ(json_of(NotificationKind::login_item_check_failed(std::nullopt)),
            R"({"kind":"login_item_check_failed","diagnostic":null})");
  EXPECT_EQ(json_of(NotificationKind::view_unavailable()), R"({"kind":"view_unavailable"})");
  EXPECT_EQ(json_of(NotificationKind::restart_required(McpTarget::claude_code)),
            R"({"kind":"restart_required","host":"claude_code"})");
  // A whole-number published_at of 5 is written as 5.0, and the kind nests as its own object under
  // "kind".
  EXPECT_EQ(json_of(Notification{7, NotificationKind::view_unavailable(), 5}),
            R"({"id":7,"kind":{"kind":"view_unavailable"},"published_at":5.0})");
}

TEST(NotificationTest, ReadsKindsByTheirRules) {
  struct Case {
    const char* text;
    const char* written;  // nullptr: reading fails
  };
  // The cases cover these rules. Key order does not matter. Kind and subject names must match case
  // and use underscores. A required field may not be left out. login_item_registration_failed
  // reads a missing diagnostic as null, but action_failed needs a string, which may be empty. A
  // repeated key fails even when both values agree. An unknown field is ignored and not written
  // back. A JSON array is not a kind.
  const Case cases[] = {
      {R"({"subject":"branch","kind":"copied"})", R"({"kind":"copied","subject":"branch"})"},
      {R"({"kind":"copied","subject":"Branch"})", nullptr},
      {R"({"kind":"Copied","subject":"branch"})", nullptr},
      {R"({"kind":"copied"})", nullptr},
      {R"({"kind":"login_item_registration_failed"})", R"({"kind":"login_item_registration_failed","diagnostic":null})"},
      {R"({"kind":"action_failed"})", nullptr},
      {R"({"kind":"action_failed","diagnostic":null})", nullptr},
      {R"({"kind":"action_failed","diagnostic":""})", R"({"kind":"action_failed","diagnostic":""})"},
      {R"({"kind":"action_failed","diagnostic":"a","diagnostic":"b"})", nullptr},
      {R"({"kind":"view_unavailable","detail":1})", R"({"kind":"view_unavailable"})"},
      {R"({"kind":"restart_required","host":"claude-code"})", nullptr},
      {R"({"kind":"restart_required","host":"claude_code"})", R"({"kind":"restart_required","host":"claude_code"})"},
      {R"({"kind":"copied","kind":"copied","subject":"error"})", nullptr},
      {R"(["copied","error"])", nullptr},
  };
  for (const Case& c : cases) {
    auto kind = read_notification_kind(parse(c.text));
    if (!c.written) {
      EXPECT_FALSE(kind.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(kind.ok()) << c.text << ": " << kind.error().message();
    // The rewritten text is compared rather than the value, so this also checks that reading
    // normalises key order and drops unknown fields.
    EXPECT_EQ(json_of(*kind), c.written);
  }
}

TEST(NotificationTest, ReadsNotificationNumbers) {
  // Keys come in reverse order, and an integer published_at is accepted as 5.0.
  auto five = read_notification(parse(R"({"published_at":5,"kind":{"kind":"view_unavailable"},"id":1})"));
  ASSERT_TRUE(five.ok());
  EXPECT_EQ(five->published_at, 5.0);
  // Each text must be refused. The id must be a non-negative integer written without an exponent,
  // so even 1e3, which is a whole number, fails. published_at must be present and not null. A
  // repeated id key fails.
  for (const char* text : {
           R"({"id":-1,"kind":{"kind":"view_unavailable"},"published_at":5})",
           R"({"id":1.5,"kind":{"kind":"view_unavailable"},"published_at":5})",
           R"({"id":1e3,"kind":{"kind":"view_unavailable"},"published_at":5})",
           R"({"id":1,"kind":{"kind":"view_unavailable"}})",
           R"({"id":1,"kind":{"kind":"view_unavailable"},"published_at":null})",
           R"({"id":1,"id":2,"kind":{"kind":"view_unavailable"},"published_at":5})",
       }) {
    EXPECT_FALSE(read_notification(parse(text)).ok()) << text;
  }
}

TEST(NotificationTest, ListKeepsTheNewestHundred) {
  std::vector<Notification> list;
  // With 101 pushes, one over the cap, the oldest entry (id 1) falls off the front while the
  // newest stays at the back.
  for (std::uint64_t id = 1; id <= 101; ++id) push_notification(list, {id, NotificationKind::view_unavailable(), 0});
  ASSERT_EQ(list.size(), kMaxNotifications);
  EXPECT_EQ(list.front().id, 2u);
  EXPECT_EQ(list.back().id, 101u);
}

TEST(NotificationTest, TimeIsSecondsWithTheFraction) {
  using namespace std::chrono;
  // 1700000000 s plus 250 ms gives 1700000000.25, so milliseconds survive as the fraction.
  EXPECT_EQ(notification_time(system_clock::time_point(seconds(1700000000) + milliseconds(250))), 1700000000.25);
  // A time five seconds before the epoch gives 0.0, not a negative value.
  EXPECT_EQ(notification_time(system_clock::time_point(-seconds(5))), 0.0);
}

}  // namespace
}  // namespace norvane::desktop
