/*
 * Reads whole Codex chat files from the test data directory through parse_record and checks the
 * event and item kinds found in them, plus the JSON text written for each completed item.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/codex/codex_record.h"

// Two Codex chats: one line of every event kind with one completed item of every thread item
// kind, whose texts are fixed byte for byte; and a turn in the shape the agent writes today, every
// line kind mixed.
namespace norvane::common::codex {
namespace {

// Splits a data file into lines without their newlines. A file that cannot be opened yields an
// empty vector rather than an error, which is why the first test asserts the chat is non-empty.
std::vector<std::string> lines_of(const std::string& name) {
  std::ifstream in(std::string(NORVANE_TEST_DATA_DIR) + "/codex/" + name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Null when the record holds a payload other than an event message. The second test relies on this
// to add an event tag only to event_msg lines.
const EventMessage* event_of(const CodexRecord& record) { return record.item.payload<EventMessage>(); }

TEST(CodexEventsChat, EveryEventAndItemKindReadsAndGivesItsText) {
  const std::vector<std::string> chat = lines_of("events_chat.jsonl");
  const std::vector<std::string> texts = lines_of("events_chat.item_texts");
  ASSERT_FALSE(chat.empty());
  std::set<std::string_view> events;
  std::set<std::string_view> items;
  std::vector<std::string> written;
  for (std::size_t i = 0; i < chat.size(); ++i) {
    // Line numbers passed to parse_record are 1-based, hence i + 1.
    auto record = parse_record(i + 1, chat[i]);
    ASSERT_TRUE(record.ok()) << record.error().message();
    const EventMessage* event = event_of(*record);
    ASSERT_NE(event, nullptr) << "line " << i + 1;
    events.insert(event->tag());
    // Only item_completed events carry an item. Their written texts are collected in file order
    // and must match the texts file line for line.
    if (const auto* completed = std::get_if<EventMessage::ItemCompleted>(event)) {
      items.insert(completed->item->tag());
      written.push_back(json_text(*completed->item));
    }
  }
  // The sets drop repeats, so 15 means each of the fifteen event kinds and fifteen item kinds
  // occurs at least once.
  EXPECT_EQ(events.size(), 15u);
  EXPECT_EQ(items.size(), 15u);
  EXPECT_EQ(written, texts);
}

TEST(CodexEventsChat, TodaysTurnReadsEndToEnd) {
  const std::vector<std::string> chat = lines_of("agent_chat.jsonl");
  std::vector<std::string> kinds;
  for (std::size_t i = 0; i < chat.size(); ++i) {
    auto record = parse_record(i + 1, chat[i]);
    ASSERT_TRUE(record.ok()) << record.error().message();
    // Every line gets its record tag. Event lines also get the event tag after a slash, so the
    // expected list pins both the order of line kinds and which events appear.
    std::string kind(record->item.tag());
    if (const EventMessage* event = event_of(*record)) kind += "/" + std::string(event->tag());
    kinds.push_back(kind);
  }
  const std::vector<std::string> expected = {
      "session_meta",
      "turn_context",
      "event_msg/task_started",
      "response_item",
      "event_msg/user_message",
      "event_msg/token_count",
      "response_item",
      "event_msg/agent_reasoning",
      "response_item",
      "response_item",
      "event_msg/item_completed",
      "response_item",
      "event_msg/agent_message",
      "event_msg/item_completed",
      "event_msg/token_count",
      "event_msg/task_complete",
      "compacted",
      "event_msg/context_compacted",
      "event_msg/item_completed",
  };
  EXPECT_EQ(kinds, expected);
}

}  // namespace
}  // namespace norvane::common::codex
