/*
 * Tests the chat parser and reader in both parse modes against Codex and Claude Code input. Input
 * is pushed in pieces that split records and CR LF line ends, and the checks cover line numbers,
 * byte ranges without line ends, line digests, roles, text, timestamps and errors naming the line.
 * The event-stream test walks a whole file through ChatReader and records each event kind in
 * order.
 */
#include "common/parser/agent_chat.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/parser/byte_reader.h"
#include "common/tests/test_data.h"

namespace norvane::common::parser {
namespace {

// A Codex record kind that is read already: it is kept in reader mode and dropped in search mode.
constexpr std::string_view kInterAgent =
    R"({"timestamp":"2026-01-02T03:04:05.6789+02:00","type":"inter_agent_communication_metadata","payload":{"trigger_turn":true}})";

TEST(AgentChat, CodexLinesGoThroughTheCodexRecordReader) {
  const std::string text = "\r\n" + std::string(kInterAgent) + "\r\n" + std::string(kInterAgent);
  ChatParser parser(SourceKind::codex, ParseMode::reader);
  // Splitting at byte 3 cuts the first record after its opening brace, so the parser must carry an
  // incomplete line across pushes.
  ASSERT_TRUE(parser.push(text.substr(0, 3)).ok());
  ASSERT_TRUE(parser.push(text.substr(3)).ok());
  auto chat = parser.finish();
  ASSERT_TRUE(chat.ok()) << chat.error().message();
  ASSERT_EQ(chat->source(), SourceKind::codex);
  const auto& records = *chat->codex();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].line, 2u);
  EXPECT_EQ(records[0].byte_start, 2u);
  EXPECT_EQ(records[0].byte_end, 2u + kInterAgent.size());
  EXPECT_EQ(records[1].line, 3u);
  // Both lines hold the same bytes, so the digest depends on a line's content, not on its place.
  EXPECT_EQ(records[1].content_hash, records[0].content_hash);
  EXPECT_EQ(records[0].record.timestamp.text(), "2026-01-02T03:04:05.6789+02:00");
  // The fraction .6789 is cut to 678 milliseconds, not rounded up, and the +02:00 offset is taken
  // off to reach UTC.
  EXPECT_EQ(CodexFormat::view(records[0].record).timestamp_ms, 1767315845678);
  // The record is kept but yields no message.
  EXPECT_TRUE(chat->into_search_messages()->empty());

  ChatParser search(SourceKind::codex, ParseMode::search);
  ASSERT_TRUE(search.push(text).ok());
  auto kept = search.finish();
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->size(), 0u);
}

TEST(AgentChat, RecordReaderErrorsCarryTheLineNumber) {
  ChatParser codex(SourceKind::codex, ParseMode::search);
  auto pushed = codex.push(std::string(kInterAgent) + "\n\n{\"timestamp\":\"2026-01-02T03:04:05Z\",\"type\":\"bogus\",\"payload\":{}}\n");
  ASSERT_FALSE(pushed.ok());
  EXPECT_TRUE(pushed.error().message().starts_with("line 3: invalid Codex schema: unknown variant `bogus`"))
      << pushed.error().message();

  ChatParser claude(SourceKind::claude_code, ParseMode::reader);
  // An input of only an empty line finishes with no records and no error.
  ASSERT_TRUE(claude.push("\n").ok());
  auto finished = claude.finish();
  ASSERT_TRUE(finished.ok());
  EXPECT_EQ(finished->size(), 0u);
}

class TextReader final : public ByteReader {
 public:
  explicit TextReader(std::string text) : text_(std::move(text)) {}
  Result<std::size_t> read(char* data, std::size_t size) override {
    // offset_ never passes text_.size(), so this cannot underflow; at the end it returns 0 bytes.
    const std::size_t n = std::min(size, text_.size() - offset_);
    text_.copy(data, n, offset_);
    offset_ += n;
    return n;
  }

 private:
  std::string text_;
  std::size_t offset_ = 0;
};

TEST(AgentChat, ChatReaderStopsAtABadClaudeCodeLine) {
  ChatReader reader(std::make_unique<TextReader>("\n{\"type\":\"bogus\"}\n"), SourceKind::claude_code);
  auto first = reader.next_event();
  ASSERT_FALSE(first.ok());
  EXPECT_TRUE(first.error().message().starts_with("line 2: invalid Claude Code schema: ")) << first.error().message();
  // After the error the reader answers ok with no event, so a loop reading until the empty event
  // stops.
  auto end = reader.next_event();
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end->has_value());
}

// A custom title, an empty line, a meta request ending in CR LF, a request with an image, an
// assistant turn, a tool result, a tool result beside an image, and an AI title without LF.
const std::string kClaudeChat = std::string(NORVANE_TEST_DATA_DIR) + "/claude_code_small_chat.jsonl";

struct ExpectedMessage {
  const char* id;
  const char* role;
  const char* text;
  std::uint64_t byte_start;
  std::uint64_t byte_end;
};

constexpr const char* kToolResultText =
    "tool result: toolu_1\n\nerror\n\nmake: *** [all] Error 2\n\ntoolUseResult: make: *** [all] Error 2";

TEST(AgentChat, ClaudeCodeMessagesInBothModes) {
  const std::string text = norvane::testing::read_whole_file(kClaudeChat);
  for (ParseMode mode : {ParseMode::reader, ParseMode::search}) {
    ChatParser parser(SourceKind::claude_code, mode);
    // Cut into pieces of 7 bytes so that records and the CR LF straddle pushes.
    for (std::size_t at = 0; at < text.size(); at += 7) ASSERT_TRUE(parser.push(text.substr(at, 7)).ok());
    auto chat = parser.finish();
    ASSERT_TRUE(chat.ok()) << chat.error().message();
    // Reader mode also keeps the custom and AI title records; search mode keeps only the five
    // records that become messages.
    EXPECT_EQ(chat->size(), mode == ParseMode::reader ? 7u : 5u);
    auto messages = chat->into_search_messages();
    ASSERT_TRUE(messages.ok());
    // u-1 begins at 72 after the title line and its LF; the two-byte gap from 387 to 389 is its CR
    // LF, and the later one-byte gaps are LF.
    const std::vector<ExpectedMessage> expected = {
        {"u-1", "user", "<command-name>/init</command-name>", 72, 387},
        {"u-2", "user", "Fix the build, see screenshot", 389, 959},
        {"msg_1", "assistant",
         "The build fails in CI.\n\nLet me look.\n\ntool: Bash\nid: toolu_1\narguments: {\"command\":\"make\",\"timeout\":120}",
         960, 2310},
        {"u-3", "tool", kToolResultText, 2311, 2835},
        // The image makes it a user message until search mode strips it.
        {"u-9", mode == ParseMode::reader ? "user" : "tool", kToolResultText, 2836, 3451},
    };
    ASSERT_EQ(messages->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const ParsedMessage& got = (*messages)[i];
      EXPECT_EQ(got.id, expected[i].id);
      EXPECT_EQ(got.role, expected[i].role) << got.id;
      EXPECT_EQ(got.text, expected[i].text) << got.id;
      EXPECT_EQ(got.byte_start, expected[i].byte_start) << got.id;
      EXPECT_EQ(got.byte_end, expected[i].byte_end) << got.id;
      // The digest covers exactly the message's byte range, without the line end.
      EXPECT_EQ(got.content_hash, line_digest(std::string_view(text).substr(got.byte_start, got.byte_end - got.byte_start)));
      EXPECT_EQ(got.timestamp_ms, 1772593567890);  // 2026-03-04T05:06:07.890+02:00
    }
  }
}

TEST(AgentChat, ClaudeCodeEventStream) {
  auto input = FileByteReader::open(kClaudeChat);
  ASSERT_TRUE(input.ok());
  ChatReader reader(std::move(*input), SourceKind::claude_code);
  std::vector<std::string> words;
  for (;;) {
    auto next = reader.next_event();
    ASSERT_TRUE(next.ok()) << next.error().message();
    if (!*next) break;
    std::visit(
        [&](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          // Title text stays untrimmed, spaces and all; an AI title is marked ":ai".
          if constexpr (std::is_same_v<E, ChatEvent::Title>) words.push_back("title:" + e.text + (e.ai_generated ? ":ai" : ""));
          if constexpr (std::is_same_v<E, ChatEvent::UserRequest>) words.push_back("request:" + e.text);
          if constexpr (std::is_same_v<E, ChatEvent::Conversation>) words.push_back("conversation");
          if constexpr (std::is_same_v<E, ChatEvent::Message>) words.push_back("message:" + e.message.id);
          // The file holds no repository URL or lineage record, so seeing either fails the
          // comparison.
          if constexpr (std::is_same_v<E, ChatEvent::RepositoryUrl> || std::is_same_v<E, ChatEvent::Lineage>) {
            words.push_back("unexpected");
          }
        },
        (*next)->value);
  }
  // Each message follows its own conversation event, a request event comes only for u-2, just
  // before its conversation, and the AI title at the file's end comes last.
  EXPECT_EQ(words, (std::vector<std::string>{"title:  CI build  ", "conversation", "message:u-1",
                                              "request:Fix the build, see screenshot", "conversation", "message:u-2",
                                              "conversation", "message:msg_1", "conversation", "message:u-3",
                                              "conversation", "message:u-9", "title:Fix the CI build:ai"}));
}

}  // namespace
}  // namespace norvane::common::parser
