/*
 * Checks that parse_search_chunks gives the same normalized messages whatever piece size it reads
 * the input in, and that a parse error keeps its line number across pieces. It also checks that
 * navigation::normalized of one line alone matches the unit built from the whole file.
 */
#include <gtest/gtest.h>

#include "search/navigation/document_path.h"
#include "search/search_chunks.h"
#include "search/tests/navigation_fixture.h"

namespace norvane::search {
namespace {

using common::parser::SourceKind;

TEST(SearchChunksTest, ThePieceSizeDoesNotChangeTheResult) {
  std::string chat = testing::codex_message(0, "user", "é first") + "\n" + testing::codex_message(1, "assistant", "second");
  // The last record then ends at end of input. Piece sizes 1 and 2 also split the two-byte "é"
  // across pieces.
  chat.pop_back();  // the last line without its line feed
  auto messages = [&](std::size_t piece) {
    auto parsed = parse_search_chunks(SourceKind::codex, chat, piece);
    EXPECT_TRUE(parsed.ok()) << piece;
    return normalize_messages(testing::kNavigationUser, SourceKind::codex, std::move(parsed).value()).value();
  };
  const auto whole = messages(chat.size());
  ASSERT_EQ(whole.size(), 2u);
  for (std::size_t piece : {1u, 2u, 7u, 8'192u}) EXPECT_EQ(messages(piece), whole) << piece;

  // With piece size 3, the broken second line is still reported by its own line number.
  auto bad = parse_search_chunks(SourceKind::codex, testing::codex_message(0, "user", "x") + "{oops\n", 3);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message().substr(0, 7), "line 2:");
  // `normalized` of the second line alone yields the unit indexing made for it in the whole file.
  const std::string second = testing::codex_message(1, "assistant", "second");
  auto units = navigation::normalized(testing::kNavigationUser, SourceKind::codex, second).value();
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].message_id, whole[1].message_id);
  EXPECT_EQ(units[0].text, whole[1].text);
  EXPECT_EQ(navigation::normalized(testing::kNavigationUser, SourceKind::claude_code, second).error().message().substr(0, 7),
            "line 1:");
}

}  // namespace
}  // namespace norvane::search
