// History reads over chats indexed into the stand-in engine and read back through a file store.

#include <gtest/gtest.h>

#include "common-api/chat_path.h"
#include "common/json/reader.h"
#include "common/unicode.h"
#include "search/navigation/cursor.h"
#include "search/navigation/history_read.h"
#include "search/tests/navigation_fixture.h"

namespace norvane::search::navigation {
namespace {

using common::parser::SourceKind;
using common_api::HistoryChild;
using common_api::HistoryReadRequest;
using common_api::HistoryReadResponse;
using common_api::HistoryView;
using testing::codex_item;
using testing::codex_message;
using testing::IndexedChat;

// "é" sits across byte 4,096 of the long message's text, so its first page must end before it.
const std::string kLongText = std::string(4'095, 'a') + "é" + std::string(5'000, 'b');
// JSON text with its quotes already escaped, so it can sit inside a JSON string literal as the
// tool output; unescaped, it is an object with ok, items and name.
const std::string kToolJson = R"({\"ok\":true,\"items\":[1,2,3],\"name\":\"x/y\"})";

// Document indexes in these tests match the item numbers 0 to 15: two messages, a function call at
// 2, its output at 3, then turns 4 to 15. The blank line adds no document.
std::string codex_chat() {
  std::string chat;
  chat += codex_message(0, "user", "first question");
  chat += codex_message(1, "assistant", kLongText);
  chat += codex_item(2, R"({"type":"function_call","id":"f2","call_id":"call_2","name":"get_message_context","namespace":"mcp__norvane","arguments":"{}"})");
  chat += codex_item(3, R"({"type":"function_call_output","call_id":"call_2","output":")" + kToolJson + R"("})");
  chat += "\n";  // a blank line the scan passes over
  for (int n = 4; n < 16; ++n) chat += codex_message(n, n % 2 == 0 ? "user" : "assistant", "turn " + std::to_string(n));
  return chat;
}

using Children = std::vector<std::pair<std::string, std::string>>;

Children pairs(const std::optional<std::vector<HistoryChild>>& children) {
  Children out;
  // A missing list gives an empty result.
  for (const HistoryChild& child : children.value_or(std::vector<HistoryChild>{})) out.emplace_back(child.path, child.type);
  return out;
}

class TranscriptViewsTest : public testing::NavigationFixture {
 protected:
  // The chat_id must be the one the chat was indexed under, or the path names a different chat.
  std::string path_of(const IndexedChat& chat, std::size_t document, std::string_view chat_id) {
    return common_api::history_chat_path(SourceKind::codex, common_api::ChatId::from_str(chat_id).value()) + "/" +
           chat.documents[document].message_id;
  }

  // The Result holds an error for a bad request, and an empty optional when the chunk does not
  // exist.
  Result<std::optional<HistoryReadResponse>, NavigationError> read_path(HistoryReadRequest request) {
    return run(read(*store_, std::move(request)));
  }

  // Failures are recorded as non-fatal expectations and an empty response is returned, so the test
  // keeps running.
  HistoryReadResponse must_read(HistoryReadRequest request) {
    auto got = read_path(request);
    EXPECT_TRUE(got.ok()) << request.path << ": " << (got.ok() ? "" : got.error().error.chain());
    EXPECT_TRUE(got.ok() && got->has_value()) << request.path;
    return got.ok() && got->has_value() ? **got : HistoryReadResponse{};
  }

  std::string error_of(HistoryReadRequest request) {
    auto got = read_path(request);
    EXPECT_FALSE(got.ok()) << request.path;
    // Only the top message, not the chain; empty when the read succeeded.
    return got.ok() ? "" : got.error().error.message();
  }

  // Follows cursors until the end, joining the text pages.
  std::string all_text(HistoryReadRequest request, std::size_t& pages) {
    std::string text;
    pages = 0;
    // Every page must hold at most 4,096 bytes of text. A page with next_cursor must be marked
    // truncated and the last one must not. After 1,001 pages the loop gives up, so a cursor that
    // never ends cannot hang the test.
    while (true) {
      HistoryReadResponse page = must_read(request);
      ++pages;
      EXPECT_TRUE(page.text.has_value());
      EXPECT_LE(page.text.value_or("").size(), 4'096u);
      text += page.text.value_or("");
      if (!page.next_cursor) {
        EXPECT_FALSE(page.truncated);
        return text;
      }
      EXPECT_TRUE(page.truncated);
      request.cursor = page.next_cursor;
      if (pages > 1'000) return text;
    }
  }

  void SetUp() override {
    NavigationFixture::SetUp();
    chat_ = add_chat(SourceKind::codex, "0199-ab", codex_chat());
    // The blank line yields no document.
    ASSERT_EQ(chat_.documents.size(), 16u);  // the call and its output are messages too
  }

  IndexedChat chat_;
};

TEST_F(TranscriptViewsTest, ValueViewPagesTextWithoutCuttingCharacters) {
  const std::string path = path_of(chat_, 1, "0199-ab");
  HistoryReadResponse first = must_read({path, HistoryView::value, {}, {}, {}});
  ASSERT_TRUE(first.text.has_value());
  // kLongText is 4,095 + 2 + 5,000 = 9,097 bytes. Page 1 stops at 4,095 because byte 4,096 is
  // inside "é". Page 2 takes bytes 4,095 to 8,190, which is 4,096 bytes. Page 3 takes the last
  // 906, so there are 3 pages.
  EXPECT_EQ(*first.text, std::string(4'095, 'a'));
  EXPECT_EQ(read_cursor(*first.next_cursor)->offset, 4'095u);
  std::size_t pages = 0;
  EXPECT_EQ(all_text({path, HistoryView::value, {}, {}, {}}, pages), kLongText);
  EXPECT_EQ(pages, 3u);
  // A cursor into the middle of "é" is refused.
  const std::string binding = read_binding(testing::kNavigationUser, {path, HistoryView::value, {}, {}, {}});
  EXPECT_EQ(error_of({path, HistoryView::value, cursor(binding, 4'096), {}, {}}), "invalid text cursor");
  EXPECT_EQ(error_of({path, HistoryView::value, cursor(binding, kLongText.size() + 1), {}, {}}), "invalid text cursor");
  // The short message comes whole; strings always come as text.
  HistoryReadResponse short_one = must_read({path_of(chat_, 0, "0199-ab"), HistoryView::value, {}, {}, {}});
  EXPECT_EQ(short_one.text, "first question");
  EXPECT_FALSE(short_one.value.has_value());
  EXPECT_FALSE(short_one.truncated);
}

TEST_F(TranscriptViewsTest, ChildrenOfAChunkAndOfItsToolOutput) {
  const std::string output = path_of(chat_, 3, "0199-ab");
  HistoryReadResponse children = must_read({output, HistoryView::children, {}, {}, {}});
  // The children of a tool output chunk are raw, text and tool, while the plain message at
  // document 0 has only two.
  EXPECT_EQ(pairs(children.children), (Children{{output + "#/raw", "string"},
                                                          {output + "#/text", "string"},
                                                          {output + "#/tool", "object"}}));
  EXPECT_FALSE(children.truncated);
  HistoryReadResponse plain = must_read({path_of(chat_, 0, "0199-ab"), HistoryView::children, {}, {}, {}});
  EXPECT_EQ(plain.children->size(), 2u);

  // Tool output parsed as bounded JSON: small values come whole, members are listed with types.
  HistoryReadResponse json = must_read({output + "#/tool/output/json", HistoryView::value, {}, {}, {}});
  // The values are compared as parsed JSON, so the member order of kToolJson does not matter here.
  // The listing below gives items, name, ok, which is not the source order.
  EXPECT_EQ(json.value, common::json::read(R"({"items":[1,2,3],"name":"x/y","ok":true})").value());
  EXPECT_FALSE(json.text.has_value());
  HistoryReadResponse members = must_read({output + "#/tool/output/json", HistoryView::children, {}, {}, {}});
  EXPECT_EQ(pairs(members.children), (Children{{output + "#/tool/output/json/items", "array"},
                                                         {output + "#/tool/output/json/name", "string"},
                                                         {output + "#/tool/output/json/ok", "boolean"}}));
  // An array element is reached by its index in the pointer: /items/2 gives 3.
  EXPECT_EQ(must_read({output + "#/tool/output/json/items/2", HistoryView::value, {}, {}, {}}).value, common::json::Value(3));
  // /tool/output/text gives the output string unparsed.
  EXPECT_EQ(must_read({output + "#/tool/output/text", HistoryView::value, {}, {}, {}}).text,
            R"({"ok":true,"items":[1,2,3],"name":"x/y"})");

  EXPECT_EQ(error_of({output + "#/tool/missing", HistoryView::value, {}, {}, {}}),
            "path does not exist; inspect view=children, or read /tool/output/text for unstructured output");
  EXPECT_EQ(error_of({output + "#/text", HistoryView::children, {}, {}, {}}),
            "this value has no children; read it with view=value");
  // The fourth request field is before, which only the context view accepts.
  EXPECT_EQ(error_of({output, HistoryView::value, {}, 1, {}}), "before/after require view=context");
  EXPECT_EQ(error_of({output + "#/raw", HistoryView::children, {}, {}, {}}), "raw records support view=value");
  // A cursor made with the binding "other" does not match this request.
  EXPECT_EQ(error_of({output, HistoryView::children, cursor("other", 1), {}, {}}), "cursor belongs to a different request");
  const std::string binding = read_binding(testing::kNavigationUser, {output, HistoryView::children, {}, {}, {}});
  // This chunk has three children, so offset 3 is the end, giving an empty page with no cursor,
  // and 4 is beyond it.
  EXPECT_EQ(error_of({output, HistoryView::children, cursor(binding, 4), {}, {}}), "cursor is beyond the collection");
  HistoryReadResponse end = must_read({output, HistoryView::children, cursor(binding, 3), {}, {}});
  EXPECT_TRUE(end.children->empty());
  EXPECT_FALSE(end.next_cursor.has_value());
}

TEST_F(TranscriptViewsTest, ChildrenPagesStopAtTwentyOrTheByteEstimate) {
  // An object of many members with long keys as a tool output.
  std::string members;
  // Thirty keys of 300 'k's followed by a three-digit number, so each key is 303 characters. The
  // quotes are escaped because the object sits inside a JSON string.
  for (int i = 0; i < 30; ++i) members += (i ? "," : "") + std::string(R"(\")") + std::string(300, 'k') + std::to_string(100 + i) + R"(\":1)";
  std::string many;
  // 45 short numbers are paged by the cap of 20 children: 20, 20, then 5.
  for (int i = 0; i < 45; ++i) many += (i ? "," : "") + std::to_string(i);
  std::string chat = codex_item(0, R"({"type":"function_call_output","call_id":"c","output":"{\"long\":{)" + members +
                                       R"(},\"short\":[)" + many + R"(]}"})");
  IndexedChat indexed = add_chat(SourceKind::codex, "children", chat);
  const std::string base = path_of(indexed, 0, "children") + "#/tool/output/json";

  struct Case {
    std::string pointer;
    std::vector<std::size_t> pages;
  };
  // Long keys: each child costs path + 32 + 303 bytes, so 8 fit in 4,096 bytes.
  const std::size_t long_per_page = (4'096) / (base.size() + 5 + 32 + 303);
  for (const Case& c : {Case{"/short", {20, 20, 5}}, Case{"/long", {long_per_page, long_per_page, long_per_page,
                                                                    30 - 3 * long_per_page}}}) {
    HistoryReadRequest request{base + c.pointer, HistoryView::children, {}, {}, {}};
    std::vector<std::size_t> sizes;
    while (true) {
      HistoryReadResponse page = must_read(request);
      sizes.push_back(page.children->size());
      if (!page.next_cursor) break;
      request.cursor = page.next_cursor;
    }
    EXPECT_EQ(sizes, c.pages) << c.pointer;
  }
}

TEST_F(TranscriptViewsTest, RawViewPagesTheRecordBytes) {
  const std::string path = path_of(chat_, 1, "0199-ab");
  const QuickwitDocument& document = chat_.documents[1];
  std::string line = codex_message(1, "assistant", kLongText);
  line.pop_back();  // the record is the line without its line feed
  // The indexed byte range covers exactly this line, without its line feed.
  ASSERT_EQ(document.raw_byte_end - document.raw_byte_start, line.size());
  std::size_t pages = 0;
  const std::uint64_t before = store_->bytes_read();
  EXPECT_EQ(all_text({path + "#/raw", HistoryView::value, {}, {}, {}}, pages), line);
  EXPECT_EQ(pages, 3u);
  // Each page reads only its window: the record once, plus a split character read again.
  EXPECT_LE(store_->bytes_read() - before, line.size() + 3 * pages);
  // The first raw page is the line cut at the last character boundary at or before byte 4,096.
  EXPECT_EQ(must_read({path + "#/raw", HistoryView::value, {}, {}, {}}).text->size(),
            common::floor_char_boundary(line, 4'096));
  const std::string binding = read_binding(testing::kNavigationUser, {path + "#/raw", HistoryView::value, {}, {}, {}});
  // Offset size + 1 is past the end of the record.
  EXPECT_EQ(error_of({path + "#/raw", HistoryView::value, cursor(binding, line.size() + 1), {}, {}}), "invalid raw cursor");
}

TEST_F(TranscriptViewsTest, ContextListsNeighboursInFileOrder) {
  auto ids = [&](const HistoryReadResponse& response) {
    std::vector<std::string> out;
    for (const HistoryChild& child : *response.children) {
      EXPECT_EQ(child.type, "chunk");
      out.push_back(child.path.substr(child.path.rfind('/') + 1));
    }
    return out;
  };
  auto doc = [&](std::size_t i) { return chat_.documents[i].message_id; };
  const std::string path = path_of(chat_, 6, "0199-ab");
  // With no before or after given, document 6 gets five neighbours on each side, documents 1 to
  // 11, including the tool call and its output.
  EXPECT_EQ(ids(must_read({path, HistoryView::context, {}, {}, {}})),
            (std::vector<std::string>{doc(1), doc(2), doc(3), doc(4), doc(5), doc(6), doc(7), doc(8), doc(9), doc(10),
                                      doc(11)}));
  EXPECT_EQ(ids(must_read({path, HistoryView::context, {}, 0, 0})), std::vector<std::string>{doc(6)});
  // The window is clipped at the ends of the file: nothing lies before document 0, and nothing
  // after document 15.
  EXPECT_EQ(ids(must_read({path_of(chat_, 0, "0199-ab"), HistoryView::context, {}, 2, 1})),
            (std::vector<std::string>{doc(0), doc(1)}));
  EXPECT_EQ(ids(must_read({path_of(chat_, 15, "0199-ab"), HistoryView::context, {}, 1, 3})),
            (std::vector<std::string>{doc(14), doc(15)}));
  EXPECT_EQ(error_of({path, HistoryView::context, {}, 21, {}}), "before and after must each be at most 20");
  EXPECT_EQ(error_of({path + "#/text", HistoryView::context, {}, {}, {}}),
            "context requires a chunk path without a JSON Pointer");
  const std::string binding = read_binding(testing::kNavigationUser, {path, HistoryView::context, {}, {}, {}});
  // A cursor written for the value view carries no ScanContext, so the context view refuses it.
  EXPECT_EQ(error_of({path, HistoryView::context, cursor(binding, 0), {}, {}}), "not a context cursor");
  // Six previous IDs are refused as a bad context cursor before any of them is checked as a
  // message ID. The single bad ID below fails on the ID check instead.
  const std::string crafted = write_cursor(Cursor{1, binding, 0, ScanContext{{"a", "b", "c", "d", "e", "f"}, false, 0}, {}});
  EXPECT_EQ(error_of({path, HistoryView::context, crafted, {}, {}}), "invalid context cursor");
  const std::string bad_id = write_cursor(Cursor{1, binding, 0, ScanContext{{"msg_x"}, false, 0}, {}});
  EXPECT_EQ(error_of({path, HistoryView::context, bad_id, {}, {}}), "invalid message ID");
}

TEST_F(TranscriptViewsTest, MissingChunksChangedRevisionsAndChangedFiles) {
  // An unknown chunk or chat is a successful read with no response, while a path without a chunk
  // is an error.
  EXPECT_FALSE(read_path({"/codex/0199-ab/msg_" + std::string(64, '0'), HistoryView::value, {}, {}, {}})->has_value());
  EXPECT_FALSE(read_path({"/codex/other/" + chat_.documents[0].message_id, HistoryView::value, {}, {}, {}})->has_value());
  EXPECT_EQ(error_of({"/codex/0199-ab", HistoryView::value, {}, {}, {}}), "expected /source/chat/chunk");

  const std::string path = path_of(chat_, 0, "0199-ab");
  // Marking the revision as not current makes both value and raw reads report RevisionUnavailable;
  // it is restored before the next step.
  store_->set_current(chat_.raw_object_key, false);
  for (std::string pointer : {"", "#/raw"}) {
    auto got = read_path({path + pointer, HistoryView::value, {}, {}, {}});
    ASSERT_FALSE(got.ok()) << pointer;
    EXPECT_TRUE(got.error().is_revision_unavailable()) << pointer;
    EXPECT_EQ(got.error().debug(), "RevisionUnavailable");
    EXPECT_EQ(got.error().message(), "this chat is unavailable locally");
  }
  store_->set_current(chat_.raw_object_key, true);

  // The saved file changed under the index: the record no longer yields the indexed unit.
  std::string changed = codex_chat();
  // Both strings are 14 bytes, so the byte ranges still line up and only the content differs.
  // Cutting the file to 10 bytes then leaves the indexed range past its end.
  changed.replace(changed.find("first question"), 14, "first-question");
  std::ofstream(chat_.file, std::ios::binary) << changed;
  EXPECT_EQ(error_of({path, HistoryView::value, {}, {}, {}}), "saved record differs from indexed revision; retry search");
  std::filesystem::resize_file(chat_.file, 10);
  EXPECT_EQ(error_of({path, HistoryView::value, {}, {}, {}}),
            "saved record changed or range response was invalid; retry search");
}

// Records beyond 16 MiB: only the indexed text and the raw bytes are offered, and a scan that meets
// such a line stops with the scan limit.
TEST_F(TranscriptViewsTest, HugeRecordsOfferOnlyTextAndRaw) {
  std::string chat = testing::claude_user("u0", "before the big one");
  chat += testing::claude_assistant("a1", "short answer", 16 * 1024 * 1024);
  chat += testing::claude_user("u2", "after the big one");
  IndexedChat indexed = add_chat(SourceKind::claude_code, "big", chat);
  ASSERT_EQ(indexed.documents.size(), 3u);
  const std::string big = "/claude-code/big/" + indexed.documents[1].message_id;
  EXPECT_EQ(must_read({big, HistoryView::value, {}, {}, {}}).text, "t\n\nshort answer");  // thinking, then text
  // Only #/raw is listed for the huge record.
  EXPECT_EQ(pairs(must_read({big, HistoryView::children, {}, {}, {}}).children), (Children{{big + "#/raw", "string"}}));
  HistoryReadResponse raw = must_read({big + "#/raw", HistoryView::value, {}, {}, {}});
  // The raw view still pages it: a full 4,096-byte page, marked truncated.
  EXPECT_EQ(raw.text->size(), 4'096u);
  EXPECT_TRUE(raw.truncated);
  EXPECT_EQ(error_of({big + "#/text", HistoryView::value, {}, {}, {}}),
            "record is too large for structured navigation; read the chunk or its #/raw path");
  EXPECT_EQ(error_of({big, HistoryView::context, {}, {}, {}}),
            "record is too large for context parsing; read its #/raw path");
  // Document 2 lies after the huge line, so building its context must scan across that line.
  auto scan = read_path({"/claude-code/big/" + indexed.documents[2].message_id, HistoryView::context, {}, {}, {}});
  ASSERT_FALSE(scan.ok());
  EXPECT_TRUE(scan.error().is_scan_limit());
  EXPECT_EQ(scan.error().message(), "record exceeds the scan budget; read the chunk or its #/raw path");
}

// A chunk behind more than 8 MiB of lines: the first call returns only a cursor, and following
// the cursors gives the window.
TEST_F(TranscriptViewsTest, ContextScanContinuesPast8MiB) {
  std::string chat = codex_message(0, "user", "early");
  // Reasoning items are parsed but never indexed: 9 MiB of them cost no documents.
  const std::string filler = codex_item(1, R"({"type":"reasoning","id":"r","summary":[],"encrypted_content":")" +
                                               std::string(128 * 1024, 'Q') + R"(","content":null})");
  // 72 items of just over 128 KiB each come to over 9 MiB, past the 8 MiB point where the scan
  // pauses.
  for (int i = 0; i < 72; ++i) chat += filler;
  chat += codex_message(2, "assistant", "late one");
  chat += codex_message(3, "user", "late two");
  IndexedChat indexed = add_chat(SourceKind::codex, "long", chat);
  ASSERT_EQ(indexed.documents.size(), 3u);
  HistoryReadRequest request{path_of(indexed, 1, "long"), HistoryView::context, {}, 1, 1};
  HistoryReadResponse first = must_read(request);
  // The first call stops after 8,388,608 bytes (8 × 1024 × 1024) without reaching the chunk. It
  // returns no children and a cursor whose context keeps document 0 as the one previous ID seen.
  EXPECT_TRUE(first.children->empty());
  EXPECT_TRUE(first.truncated);
  ASSERT_TRUE(first.next_cursor.has_value());
  const Cursor carried = read_cursor(*first.next_cursor).value();
  EXPECT_GE(carried.offset, 8'388'608u);
  EXPECT_EQ(carried.context->previous, std::vector<std::string>{indexed.documents[0].message_id});
  request.cursor = first.next_cursor;
  HistoryReadResponse second = must_read(request);
  EXPECT_FALSE(second.truncated);
  // The second call resumes at the carried offset and returns documents 0, 1 and 2, a window of
  // one on each side of document 1.
  EXPECT_EQ(pairs(second.children), (Children{{path_of(indexed, 0, "long"), "chunk"},
                                                        {path_of(indexed, 1, "long"), "chunk"},
                                                        {path_of(indexed, 2, "long"), "chunk"}}));
}

}  // namespace
}  // namespace norvane::search::navigation
