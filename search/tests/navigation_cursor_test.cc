/*
 * Tests the cursor that pages a history read. read_binding hashes the user and the request's
 * fields into a hex digest, and cursor and write_cursor turn a binding and an offset into a
 * compact JSON object. offset and read_cursor parse that object back. offset accepts a cursor only
 * when it is under 8,192 bytes, has version 1 and the current request's binding, has no unknown or
 * repeated key, holds an offset and stays at or below 100,000,000. Each refusal carries a fixed
 * message. Context cursors add a nested scan state that must round-trip exactly.
 */
#include <gtest/gtest.h>

#include <boost/uuid/nil_generator.hpp>
#include <boost/uuid/string_generator.hpp>

#include "common/blake3_hasher.h"
#include "search/navigation/cursor.h"

namespace norvane::search::navigation {
namespace {

using common_api::HistoryReadRequest;
using common_api::HistoryView;

// A fixed owner whose canonical lowercase text must appear verbatim as the first element of the
// hashed binding array.
const auto kUser = boost::uuids::string_generator()("6b1f0c2e-8d4a-4e37-9b55-0c9a7d3e2f11");

// Only the view and the optional before/after counts vary between requests. The path is always
// msg_ followed by 64 characters, and the third field stays nullopt.
HistoryReadRequest request(HistoryView view = HistoryView::value, std::optional<std::uint8_t> before = {},
                           std::optional<std::uint8_t> after = {}) {
  return HistoryReadRequest{"/codex/c/msg_" + std::string(64, 'a'), view, std::nullopt, before, after};
}

// The binding is the BLAKE3 hex of a compact JSON array in a fixed order: user, path, view name,
// before, after. An absent count is written as null, so before=3 with no after ends the array in
// "context",3,null]. cursor() writes version 1 and batch 0 with no spaces.
TEST(CursorTest, BindingIsTheDigestOfTheRequestArray) {
  const auto r = request(HistoryView::context, 3, std::nullopt);
  EXPECT_EQ(read_binding(kUser, r),
            common::blake3_hex(R"(["6b1f0c2e-8d4a-4e37-9b55-0c9a7d3e2f11","/codex/c/msg_)" + std::string(64, 'a') +
                               R"(","context",3,null])"));
  EXPECT_EQ(cursor("b", 7), R"({"version":1,"binding":"b","offset":7,"batch":0})");
}

// A missing cursor yields offset 0, an accepted cursor yields its stored offset, and each
// rejection is matched on its exact message.
TEST(CursorTest, OffsetChecksLengthBindingVersionAndLimit) {
  const std::string binding = read_binding(kUser, request());
  const std::string bound = cursor(binding, 42);
  struct Case {
    std::string name;
    std::optional<std::string> cursor;
    std::string error;  // empty: offset 42 (0 without cursor)
  };
  // A cursor padded with white space to an exact length.
  auto padded = [&](std::size_t size) { return bound + std::string(size - bound.size(), ' '); };
  // Padding keeps the JSON valid, so only the length decides: 8,191 bytes passes and 8,192 fails.
  // Changing any bound request field, or using the nil uuid as user, changes the binding. Version
  // 2 gets the same mismatch message. 100,000,000 is the largest offset accepted. A missing or
  // null batch is accepted, but a missing offset is not.
  const std::vector<Case> cases = {
      {"none", std::nullopt, ""},
      {"same request", bound, ""},
      {"8,191 bytes", padded(8'191), ""},
      {"8,192 bytes", padded(8'192), "invalid cursor"},
      {"other view", cursor(read_binding(kUser, request(HistoryView::children)), 42),
       "cursor belongs to a different request"},
      {"other before", cursor(read_binding(kUser, request(HistoryView::value, 1)), 42),
       "cursor belongs to a different request"},
      {"other after", cursor(read_binding(kUser, request(HistoryView::value, std::nullopt, 0)), 42),
       "cursor belongs to a different request"},
      {"guest history", cursor(read_binding(boost::uuids::nil_uuid(), request()), 42),
       "cursor belongs to a different request"},
      {"version 2", R"({"version":2,"binding":")" + binding + R"(","offset":42,"batch":0})",
       "cursor belongs to a different request"},
      {"offset 100,000,000", cursor(binding, 100'000'000), ""},
      {"offset 100,000,001", cursor(binding, 100'000'001), "cursor exceeds navigation limit"},
      {"extra key", R"({"version":1,"binding":")" + binding + R"(","offset":42,"batch":0,"x":1})", "invalid cursor"},
      {"repeated key", R"({"version":1,"binding":")" + binding + R"(","offset":1,"offset":42})", "invalid cursor"},
      {"no offset", R"({"version":1,"binding":")" + binding + R"("})", "invalid cursor"},
      {"no batch", R"({"version":1,"binding":")" + binding + R"(","offset":42})", ""},
      {"null batch", R"({"version":1,"binding":")" + binding + R"(","offset":42,"batch":null})", ""},
      {"not JSON", "abc", "invalid cursor"},
  };
  for (const Case& c : cases) {
    auto got = offset(c.cursor, binding);
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().chain();
      // 0 when there is no cursor, otherwise 42, except the one case whose cursor stores
      // 100,000,000.
      const std::uint64_t want = !c.cursor ? 0 : (c.name == "offset 100,000,000" ? 100'000'000 : 42);
      EXPECT_EQ(*got, want) << c.name;
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().message(), c.error) << c.name;
    }
  }
  // An unreadable cursor carries the reader's reason.
  auto unreadable = offset(std::string(R"({"version":1,"binding":"b"})"), binding);
  // A parse failure keeps the reader's error as the cause. The outer message stays the generic
  // one, and cause() holds the field-level reason.
  ASSERT_NE(unreadable.error().cause(), nullptr);
  EXPECT_EQ(unreadable.error().cause()->message(), "missing field `offset`");
}

// write_cursor places context between offset and batch, with keys previous, found and following,
// and read_cursor must rebuild an equal Cursor. Inside context, a missing following or an extra
// key is an error, while "context":null reads as no context.
TEST(CursorTest, ContextCursorsRoundTripAndRefuseStrayKeys) {
  Cursor written{1, "b", 9, ScanContext{{"msg_1", "msg_2"}, true, 3}, CursorBatch{0}};
  const std::string text = write_cursor(written);
  EXPECT_EQ(text, R"({"version":1,"binding":"b","offset":9,"context":{"previous":["msg_1","msg_2"],"found":true,"following":3},"batch":0})");
  EXPECT_EQ(read_cursor(text).value(), written);
  EXPECT_FALSE(read_cursor(R"({"version":1,"binding":"b","offset":9,"context":{"previous":[],"found":true}})").ok());
  EXPECT_FALSE(read_cursor(R"({"version":1,"binding":"b","offset":9,"context":{"previous":[],"found":true,"following":0,"x":0}})").ok());
  EXPECT_EQ(read_cursor(R"({"version":1,"binding":"b","offset":9,"context":null})").value().context, std::nullopt);
}

}  // namespace
}  // namespace norvane::search::navigation
