#include "common/parser/basic_chat_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/tests/fake_chat_formats.h"

namespace norvane::common::parser {
namespace {

using testing::FakeClaudeCodeFormat;
using testing::FakeCodexFormat;

// Hands out its text a few bytes at a time, then fails if asked to.
class TextReader final : public ByteReader {
 public:
  TextReader(std::string text, bool fail_at_end = false) : text_(std::move(text)), fail_at_end_(fail_at_end) {}
  Result<std::size_t> read(char* data, std::size_t size) override {
    if (offset_ == text_.size() && fail_at_end_) return fail("disk gone");
    const std::size_t n = std::min({size, std::size_t{5}, text_.size() - offset_});
    std::copy_n(text_.data() + offset_, n, data);
    offset_ += n;
    return n;
  }

 private:
  std::string text_;
  std::size_t offset_ = 0;
  bool fail_at_end_;
};

// The stream rendered as short words: "title:t:ai", "request:x", "conversation", "url:u",
// "lineage:p|a|n", "message:id", then "error:<message>" and "end".
template <typename Format>
std::vector<std::string> stream(const std::string& text, bool fail_at_end = false) {
  BasicChatReader<Format> reader(std::make_unique<TextReader>(text, fail_at_end));
  std::vector<std::string> out;
  for (int guard = 0; guard < 100; ++guard) {
    auto next = reader.next_event();
    if (!next) {
      out.push_back("error:" + next.error().message());
      continue;
    }
    if (!*next) {
      out.push_back("end");
      break;
    }
    std::visit(
        [&](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, ChatEvent::Title>) out.push_back("title:" + e.text + (e.ai_generated ? ":ai" : ":custom"));
          if constexpr (std::is_same_v<E, ChatEvent::UserRequest>) out.push_back("request:" + e.text);
          if constexpr (std::is_same_v<E, ChatEvent::Conversation>) out.push_back("conversation");
          if constexpr (std::is_same_v<E, ChatEvent::RepositoryUrl>) out.push_back("url:" + e.url);
          if constexpr (std::is_same_v<E, ChatEvent::Lineage>) {
            out.push_back("lineage:" + e.lineage.parent_thread_id.value_or("-") + "|" + e.lineage.agent_path.value_or("-") +
                          "|" + e.lineage.agent_nickname.value_or("-"));
          }
          if constexpr (std::is_same_v<E, ChatEvent::Message>) out.push_back("message:" + e.message.id);
        },
        (*next)->value);
  }
  return out;
}

using Words = std::vector<std::string>;

TEST(ChatReader, CodexEventsInLineOrderThenErrorThenEnd) {
  const std::string text =
      R"({"type":"session_meta","payload":{"git":{"repository_url":"https://example.com/r.git"},"parent_thread_id":"p"}})" "\n"
      R"({"type":"event_msg","payload":{"type":"user_message","message":" \t"}})" "\n"
      R"({"type":"event_msg","payload":{"type":"user_message","message":" fix it "}})" "\r\n"
      "\n"
      R"({"type":"response_item","payload":{"type":"message","id":"m","role":"user","content":[]}})" "\n"
      R"({"type":"session_meta","payload":{"agent_path":"a","agent_nickname":"n","git":{"repository_url":""}}})" "\n"
      "{oops\n"
      R"({"type":"response_item","payload":{"type":"message","id":"never","role":"user","content":[]}})" "\n";
  EXPECT_EQ(stream<FakeCodexFormat>(text),
            (Words{"url:https://example.com/r.git", "lineage:p|-|-", "conversation", "request: fix it ", "conversation",
                   "message:m", "url:", "lineage:-|a|n", "error:line 7: invalid Codex schema: " +
                       json::read("{oops", json::kCodexLine).error().message(),
                   "end"}));
}

TEST(ChatReader, ClaudeCodeEvents) {
  const std::string text =
      R"({"type":"custom-title","customTitle":"first"})" "\n"
      R"({"type":"ai-title","aiTitle":"  "})" "\n"
      R"({"type":"custom-title","customTitle":"second"})" "\n"
      R"({"type":"ai-title","aiTitle":"generated"})" "\n"
      R"({"type":"user","uuid":"meta","isMeta":true,"message":{"content":"caveat"}})" "\n"
      R"({"type":"user","uuid":"u","message":{"content":[{"type":"text","text":" "},{"type":"text","text":"do it"}]}})" "\n"
      R"({"type":"assistant","message":{"id":"a","content":[]}})";
  EXPECT_EQ(stream<FakeClaudeCodeFormat>(text),
            (Words{"title:first:custom", "title:second:custom", "title:generated:ai", "conversation", "message:meta",
                   "request:do it", "conversation", "message:u", "conversation", "message:a", "end"}));
}

// A last line without LF that does not parse is still being written: the stream ends before it.
// One that parses is whole and read (see ClaudeCodeEvents).
TEST(ChatReader, LastLineStillBeingWrittenEndsTheStream) {
  EXPECT_EQ(stream<FakeClaudeCodeFormat>(R"({"type":"assistant","message":{"id":"a","content":[]}})" "\n\n{\"type\":\"us"),
            (Words{"conversation", "message:a", "end"}));
  EXPECT_EQ(stream<FakeClaudeCodeFormat>("{\"type\":\"us\n"),
            (Words{"error:line 1: invalid Claude Code schema: " +
                       json::read("{\"type\":\"us", json::kCodexLine).error().message(),
                   "end"}));
}

// `size` bytes of one long line, then `rest`, in large reads, without holding the line anywhere.
class LongLineReader final : public ByteReader {
 public:
  LongLineReader(std::uint64_t size, std::string rest) : size_(size), rest_(std::move(rest)) {}
  Result<std::size_t> read(char* data, std::size_t size) override {
    if (sent_ < size_) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - sent_));
      std::fill_n(data, n, 'x');
      sent_ += n;
      return n;
    }
    const std::size_t n = std::min(size, rest_.size() - rest_sent_);
    std::copy_n(rest_.data() + rest_sent_, n, data);
    rest_sent_ += n;
    return n;
  }

 private:
  std::uint64_t size_;
  std::uint64_t sent_ = 0;
  std::string rest_;
  std::size_t rest_sent_ = 0;
};

TEST(ChatReader, ALineOverTheBoundEndsTheStreamWithItsNumber) {
  const std::string head = R"({"type":"assistant","message":{"id":"a","content":[]}})" "\n";
  // The long line is the second: a record's worth of bytes, then more than the bound without LF.
  class Joined final : public ByteReader {
   public:
    explicit Joined(std::string head) : head_(std::move(head)), tail_(kMaxLineBytes + 10, "\n") {}
    Result<std::size_t> read(char* data, std::size_t size) override {
      if (offset_ < head_.size()) {
        const std::size_t n = std::min(size, head_.size() - offset_);
        std::copy_n(head_.data() + offset_, n, data);
        offset_ += n;
        return n;
      }
      return tail_.read(data, size);
    }

   private:
    std::string head_;
    std::size_t offset_ = 0;
    LongLineReader tail_;
  };
  BasicChatReader<FakeClaudeCodeFormat> long_reader(std::make_unique<Joined>(head));
  std::vector<std::string> seen;
  for (int guard = 0; guard < 10; ++guard) {
    auto next = long_reader.next_event();
    if (!next) {
      seen.push_back("error:" + next.error().message());
      continue;
    }
    if (!*next) break;
    seen.push_back(std::holds_alternative<ChatEvent::Message>((*next)->value) ? "message" : "other");
  }
  EXPECT_EQ(seen, (Words{"other", "message", "error:line 2: longer than 67108864 bytes"}));
}

TEST(ChatReader, EmptyFiles) {
  EXPECT_EQ(stream<FakeCodexFormat>("\n"), (Words{"error:the uploaded chat contains no messages", "end"}));
  EXPECT_EQ(stream<FakeClaudeCodeFormat>(""), (Words{"end"}));
}

TEST(ChatReader, ReadErrorEndsTheStream) {
  EXPECT_EQ(stream<FakeClaudeCodeFormat>(R"({"type":"assistant","message":{"id":"a","content":[]}})" "\n", true),
            (Words{"conversation", "message:a", "error:disk gone", "end"}));
}

TEST(ChatReader, ProjectionFailureIsInvalidSchemaUnderTheSourceText) {
  EXPECT_EQ(stream<FakeCodexFormat>("\n" R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"FileChange","id":"f","unwritable":1}}})"),
            (Words{"error:line 2: invalid codex schema: cannot write thread item", "end"}));
}

TEST(ChatLineage, FirstSessionRecordWithAnyFieldWins) {
  BasicChatParser<FakeCodexFormat> parser(ParseMode::search);
  ASSERT_TRUE(parser.push(R"({"type":"session_meta","payload":{"id":"none"}})" "\n"
                          R"({"type":"session_meta","payload":{"agent_path":"a"}})" "\n"
                          R"({"type":"session_meta","payload":{"parent_thread_id":"p","agent_path":"b","agent_nickname":"n"}})")
                  .ok());
  auto records = parser.finish();
  ASSERT_TRUE(records.ok());
  EXPECT_EQ(lineage<FakeCodexFormat>(*records), (ChatLineage{std::nullopt, "a", std::nullopt}));
  EXPECT_TRUE(lineage<FakeClaudeCodeFormat>({}).empty());
}

}  // namespace
}  // namespace norvane::common::parser
