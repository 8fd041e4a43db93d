#include "common/parser/agent_chat.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/parser/byte_reader.h"

namespace norvane::common::parser {
namespace {

// A Codex record kind that is read already: it is kept in reader mode and dropped in search mode.
constexpr std::string_view kInterAgent =
    R"({"timestamp":"2026-01-02T03:04:05.6789+02:00","type":"inter_agent_communication_metadata","payload":{"trigger_turn":true}})";

TEST(AgentChat, CodexLinesGoThroughTheCodexRecordReader) {
  const std::string text = "\r\n" + std::string(kInterAgent) + "\r\n" + std::string(kInterAgent);
  ChatParser parser(SourceKind::codex, ParseMode::reader);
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
  EXPECT_EQ(records[1].content_hash, records[0].content_hash);
  EXPECT_EQ(records[0].record.timestamp.text(), "2026-01-02T03:04:05.6789+02:00");
  EXPECT_EQ(CodexFormat::view(records[0].record).timestamp_ms, 1767315845678);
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
  ASSERT_TRUE(claude.push("\n").ok());
  auto finished = claude.finish();
  ASSERT_TRUE(finished.ok());
  EXPECT_EQ(finished->size(), 0u);
}

class TextReader final : public ByteReader {
 public:
  explicit TextReader(std::string text) : text_(std::move(text)) {}
  Result<std::size_t> read(char* data, std::size_t size) override {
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
  auto end = reader.next_event();
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end->has_value());
}

}  // namespace
}  // namespace norvane::common::parser
