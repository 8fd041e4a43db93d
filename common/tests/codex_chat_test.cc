#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/parser/agent_chat.h"
#include "common/parser/byte_reader.h"
#include "common/tests/test_data.h"

// A small Codex chat through the real record reader: its messages in both modes and its event
// stream. The chat opens with a sub-agent's session record, holds an empty line, a message line
// ending in CR LF, every response item kind, and a last line without LF.
namespace norvane::common::parser {
namespace {

const std::string kChat = std::string(NORVANE_TEST_DATA_DIR) + "/codex/messages_chat.jsonl";

struct ExpectedMessage {
  const char* id;  // nullptr: the line digest's digits
  const char* role;
  const char* text;
  std::uint64_t byte_start;
  std::uint64_t byte_end;
  std::int64_t timestamp_ms;
};

constexpr std::int64_t kStart = 1772355600000;  // 2026-03-01T09:00:00Z

const std::vector<ExpectedMessage> kMessages = {
    {"m1", "user", "Fix the login bug\n\n(quoted)", 1314, 1829, kStart + 2000},
    {"c1", "assistant", "tool: apply_patch\narguments: *** Begin Patch", 2043, 2241, kStart + 4000},
    {nullptr, "tool", "tool: apply_patch\n\nDone", 2242, 2495, kStart + 5000},
    {"f1", "assistant", "tool: shell\narguments: {\"command\":[\"cargo\",\"test\"]}", 2496, 2709, kStart + 6000},
    {nullptr, "tool", "test result: ok", 2710, 2861, kStart + 7000},
    {"a1", "assistant", "Look at auth.rs", 2862, 3159, kStart + 8000},
    {nullptr, "assistant", "arguments: {\"query\":\"deploy\"}\nexecution: \"client\"", 3160, 3350, kStart + 9000},
    {nullptr, "assistant",
     "execution: client\ntools: [{\"type\":\"namespace\",\"name\":\"deploy\",\"description\":\"Deploy tools\","
     "\"tools\":[{\"type\":\"function\",\"name\":\"ship\",\"description\":\"Ship it\",\"strict\":false,"
     "\"defer_loading\":true,\"parameters\":{\"type\":\"object\"}}]}]",
     3351, 3723, kStart + 10000},
};

void expect_messages(const std::string& text, const std::vector<ParsedMessage>& got) {
  ASSERT_EQ(got.size(), kMessages.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const ExpectedMessage& want = kMessages[i];
    const std::string digest =
        line_digest(std::string_view(text).substr(want.byte_start, want.byte_end - want.byte_start));
    EXPECT_EQ(got[i].id, want.id ? std::string(want.id) : digest.substr(7)) << i;
    EXPECT_EQ(got[i].role, want.role) << i;
    EXPECT_EQ(got[i].text, want.text) << i;
    EXPECT_EQ(got[i].byte_start, want.byte_start) << i;
    EXPECT_EQ(got[i].byte_end, want.byte_end) << i;
    EXPECT_EQ(got[i].content_hash, digest) << i;
    EXPECT_EQ(got[i].timestamp_ms, want.timestamp_ms) << i;
  }
}

const ChatLineage kLineage{"0198-p", "/root/scout", "scout"};

TEST(CodexChat, MessagesInBothModes) {
  const std::string text = norvane::testing::read_whole_file(kChat);
  ASSERT_FALSE(text.empty());
  for (ParseMode mode : {ParseMode::reader, ParseMode::search}) {
    ChatParser parser(SourceKind::codex, mode);
    // Pieces of 11 bytes, so that records and the CR LF straddle pushes.
    for (std::size_t at = 0; at < text.size(); at += 11) ASSERT_TRUE(parser.push(text.substr(at, 11)).ok());
    auto chat = parser.finish();
    ASSERT_TRUE(chat.ok()) << chat.error().message();
    // Search mode drops the reasoning and the web search, keeps the session record.
    EXPECT_EQ(chat->size(), mode == ParseMode::reader ? 11u : 9u);
    EXPECT_EQ(chat->lineage(), kLineage);
    auto messages = chat->into_search_messages();
    ASSERT_TRUE(messages.ok()) << messages.error().message();
    expect_messages(text, *messages);
  }
}

TEST(CodexChat, EventStream) {
  auto input = FileByteReader::open(kChat);
  ASSERT_TRUE(input.ok());
  ChatReader reader(std::move(*input), SourceKind::codex);
  std::vector<ChatEvent> events;
  for (;;) {
    auto next = reader.next_event();
    ASSERT_TRUE(next.ok()) << next.error().message();
    if (!*next) break;
    events.push_back(std::move(**next));
  }
  ASSERT_EQ(events.size(), 2 + kMessages.size());
  EXPECT_EQ(events[0], (ChatEvent{ChatEvent::RepositoryUrl{"https://example.com/dev/app.git"}}));
  EXPECT_EQ(events[1], (ChatEvent{ChatEvent::Lineage{kLineage}}));
  std::vector<ParsedMessage> messages;
  for (std::size_t i = 2; i < events.size(); ++i) {
    const auto* message = std::get_if<ChatEvent::Message>(&events[i].value);
    ASSERT_NE(message, nullptr) << i;
    messages.push_back(message->message);
  }
  expect_messages(norvane::testing::read_whole_file(kChat), messages);
}

// Event messages: a user message opens a request, and a completed thread item becomes a tool
// message whose text is the item's own JSON text.
TEST(CodexChat, EventMessagesGiveRequestsAndThreadItems) {
  const std::string text = norvane::testing::read_test_data("codex/agent_chat.jsonl");
  ChatParser parser(SourceKind::codex, ParseMode::reader);
  ASSERT_TRUE(parser.push(text).ok());
  auto chat = parser.finish();
  ASSERT_TRUE(chat.ok()) << chat.error().message();
  auto messages = chat->into_search_messages();
  ASSERT_TRUE(messages.ok()) << messages.error().message();
  const ParsedMessage* item = nullptr;
  for (const ParsedMessage& m : *messages) {
    if (m.id == "call_2") item = &m;
  }
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->role, "tool");
  EXPECT_EQ(item->text.rfind(R"({"type":"CommandExecution","id":"call_2",)", 0), 0u) << item->text;

  auto input = FileByteReader::open(std::string(NORVANE_TEST_DATA_DIR) + "/codex/agent_chat.jsonl");
  ASSERT_TRUE(input.ok());
  ChatReader reader(std::move(*input), SourceKind::codex);
  bool saw_request = false;
  for (;;) {
    auto next = reader.next_event();
    ASSERT_TRUE(next.ok()) << next.error().message();
    if (!*next) break;
    if (std::holds_alternative<ChatEvent::UserRequest>((**next).value)) saw_request = true;
  }
  EXPECT_TRUE(saw_request);
}

}  // namespace
}  // namespace norvane::common::parser
