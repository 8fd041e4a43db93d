/*
 * Table-driven tests covering the texts of search notices, how notification kinds are read, shown
 * as toasts and written back as JSON, and which recent notification becomes the toast. They also
 * check the values a cleanup state derives and the byte and count formatting. Records are read
 * from JSON literals through read_record, so the key names and kind strings are part of what is
 * tested.
 */
#include <gtest/gtest.h>

#include "ui/records/cleanup.h"
#include "ui/records/formatting.h"
#include "ui/records/notices.h"
#include "ui/records/reader.h"
#include "ui/records/tests/snapshot_fixture.h"

namespace norvane::ui {
namespace {

// Records a failed read with its message and returns a default T, so a bad literal fails one
// expectation and the test goes on.
template <typename T>
T read(const char* json) {
  auto value = read_record<T>(boost::json::parse(json));
  EXPECT_TRUE(value.ok()) << json << ": " << (value.ok() ? "" : value.error().message());
  return value.ok() ? *value : T{};
}

TEST(SearchNotice, Texts) {
  struct Case {
    const char* json;
    const char* text;
  };
  for (const Case& c : {
           // Counts are grouped with separators, e.g. 1234 gives "1,234"; signed_out ignores its
           // count, and not_checked and the stale text use no count.
           Case{R"({"kind":"local_index","notice":{"kind":"errors","count":1}})",
                "Local indexing has 1 errors, so results may be incomplete."},
           Case{R"({"kind":"local_index","notice":{"kind":"deferred","count":1234}})",
                "Local indexing has deferred 1,234 chats, so results may be incomplete."},
           Case{R"({"kind":"local_index","notice":{"kind":"first_pass_running"}})",
                "Local indexing is still running, so results may be incomplete."},
           Case{R"({"kind":"local_index","notice":{"kind":"not_checked"}})",
                "Local history has not been indexed yet, so results may be incomplete."},
           Case{R"({"kind":"local_index","notice":{"kind":"stale","minutes":12}})",
                "The local index was last checked 12 minutes ago."},
           Case{R"({"kind":"remote_unavailable","notice":{"kind":"signed_out","count":3}})",
                "Sign in to include online copies in these results."},
           Case{R"({"kind":"remote_unavailable","notice":{"kind":"connection_failed"}})",
                "Online copies could not be reached. These results are from this computer."},
           Case{R"({"kind":"remote_unavailable","notice":{"kind":"timed_out"}})",
                "Online search timed out. These results may be incomplete."},
       }) {
    EXPECT_EQ(read<SearchNotice>(c.json).text(), c.text);
  }
}

TEST(NotificationKind, ReadToastAndWrite) {
  struct Case {
    const char* json;
    const char* toast;
    const char* written;
  };
  for (const Case& c : {
           Case{R"({"kind":"copied","subject":"chat_id"})", "Chat ID copied", R"({"kind":"copied","subject":"chat_id"})"},
           Case{R"({"kind":"login_item_check_failed"})", "Couldn’t check startup at login. Check startup applications.",
                R"({"kind":"login_item_check_failed"})"},
           Case{R"({"kind":"login_item_check_failed","diagnostic":null})",
                "Couldn’t check startup at login. Check startup applications.", R"({"kind":"login_item_check_failed"})"},
           Case{R"({"kind":"login_item_registration_failed","diagnostic":"a/b"})",
                "Couldn’t enable startup at login. Check startup applications and try again.",
                R"({"kind":"login_item_registration_failed","diagnostic":"a\/b"})"},
           Case{R"({"kind":"view_unavailable"})", "This view is no longer available.", R"({"kind":"view_unavailable"})"},
           Case{R"({"kind":"action_failed","diagnostic":"x"})", "Norvane had an error.",
                R"({"kind":"action_failed","diagnostic":"x"})"},
           Case{R"({"kind":"preference_save_failed","diagnostic":"x"})", "Could not save your choice.",
                R"({"kind":"preference_save_failed","diagnostic":"x"})"},
           Case{R"({"kind":"restart_required","host":"claude_code"})", "Restart Claude Code to use Norvane.",
                R"({"kind":"restart_required","host":"claude_code"})"},
       }) {
    NotificationKind kind = read<NotificationKind>(c.json);
    EXPECT_EQ(kind.toast_text(), c.toast);
    std::string out;
    kind.append_json(out);
    EXPECT_EQ(out, c.written);
  }
  for (auto [subject, text] : {std::pair{CopySubject::project, "Project copied"}, {CopySubject::branch, "Branch copied"},
                               {CopySubject::commit, "Commit copied"}, {CopySubject::error, "Error copied"}}) {
    EXPECT_EQ(NotificationKind::copied(subject).toast_text(), text);
  }
}

// The toast is the last note in list order whose age is at least 0 and at most 1.5 seconds at now:
// 1.6 seconds is too old, and a note dated later than now shows only once the clock reaches it.
// For example, with notes 7 and 8 at 1.9 and 1.2, both are recent at 2.0, and note 8 wins because
// it comes later in the list.
TEST(Toast, PicksTheLastRecentNotificationInListOrder) {
  auto note = [](std::uint64_t id, double at) {
    return AppNotification{id, NotificationKind::copied(CopySubject::project), at};
  };
  const double now = 2.0;
  EXPECT_EQ(toast_at({note(1, 0.0), note(2, 1.0), note(3, 1.5)}, now), (ToastMessage{3, "Project copied"}));
  EXPECT_FALSE(toast_at({note(1, 0.4)}, now));               // exactly 1.6 seconds ago
  EXPECT_TRUE(toast_at({note(1, 0.5)}, now));                // 1.5 seconds ago
  EXPECT_FALSE(toast_at({note(1, 2.5)}, now));               // published in the future
  EXPECT_TRUE(toast_at({note(1, 2.5)}, 2.5));                // until the clock reaches it
  EXPECT_EQ(toast_at({note(7, 1.9), note(8, 1.2)}, now)->id, 8u);  // no sorting
  EXPECT_FALSE(toast_at({}, now));
}

TEST(CleanupState, DerivedValues) {
  CleanupState ready = read<CleanupState>(R"({"kind":"ready","files":3,"bytes":1500000})");
  EXPECT_EQ(ready.files(), 3);
  EXPECT_EQ(ready.bytes(), 1500000u);
  EXPECT_EQ(ready.formatted_size(), "1.5 MB");
  EXPECT_FALSE(ready.diagnostic());

  // A failed state reports zero files and bytes, so its size reads "Zero KB", and its error text
  // is the diagnostic.
  CleanupState failed = read<CleanupState>(R"({"kind":"failed","error":"disk on fire"})");
  EXPECT_EQ(failed.files(), 0);
  EXPECT_EQ(failed.bytes(), 0u);
  EXPECT_EQ(failed.diagnostic(), "disk on fire");
  EXPECT_EQ(failed.formatted_size(), "Zero KB");
  EXPECT_EQ(read<CleanupScope>(R"("ninety_days")"), CleanupScope::ninety_days);
  // The all scope is labelled "None".
  EXPECT_EQ(label(CleanupScope::all), "None");
}

TEST(Formatting, Bytes) {
  struct Case {
    std::uint64_t bytes;
    ByteStyle style;
    const char* text;
  };
  // The file style divides by 1000 and rounds to three significant digits, so 999499 gives "999
  // KB" but 999500 rounds up into "1 MB". The memory style divides by 1024 and groups plain byte
  // counts, as in "1,023 bytes".
  for (const Case& c : {
           Case{0, ByteStyle::file, "Zero KB"},
           Case{1, ByteStyle::file, "1 byte"},
           Case{999, ByteStyle::file, "999 bytes"},
           Case{1000, ByteStyle::file, "1 KB"},
           Case{999499, ByteStyle::file, "999 KB"},
           Case{999500, ByteStyle::file, "1 MB"},
           Case{1500000, ByteStyle::file, "1.5 MB"},
           Case{12345678, ByteStyle::file, "12.3 MB"},
           Case{1234567890, ByteStyle::file, "1.23 GB"},
           Case{18446744073709551615ull, ByteStyle::file, "18.45 EB"},
           Case{1023, ByteStyle::memory, "1,023 bytes"},
           Case{1024, ByteStyle::memory, "1 KB"},
           Case{1572864, ByteStyle::memory, "1.5 MB"},
       }) {
    EXPECT_EQ(format_bytes(c.bytes, c.style), c.text) << c.bytes;
  }
  // Counts are grouped in thousands and keep their sign.
  EXPECT_EQ(format_count(1234), "1,234");
  EXPECT_EQ(format_count(-5), "-5");
}

}  // namespace
}  // namespace norvane::ui
