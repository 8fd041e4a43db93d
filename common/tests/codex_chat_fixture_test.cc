#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/codex/codex_record.h"
#include "common/json/reader.h"

// A small Codex chat holding every record kind and response or realtime item kind read so far,
// with every kind of content part: each line reads and writes back, and in search mode keeps
// its text parts and nothing else.
namespace norvane::common::codex {
namespace {

std::vector<std::string> lines_of(const std::string& name) {
  std::ifstream in(std::string(NORVANE_TEST_DATA_DIR) + "/codex/" + name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string kind_of(const CodexRecord& record) {
  std::string kind(record.item.tag());
  if (const auto* item = record.item.payload<ResponseItem>()) kind += "/" + std::string(item->tag());
  if (const auto* item = record.item.payload<RealtimeItem>()) kind += "/" + std::string(item->tag());
  return kind;
}

TEST(CodexChatFixture, EveryLineReadsAndSearchModeKeepsTextOnly) {
  const std::vector<std::string> chat = lines_of("records_chat.jsonl");
  const std::vector<std::string> search = lines_of("records_chat.search.jsonl");
  ASSERT_EQ(chat.size(), search.size());
  ASSERT_FALSE(chat.empty());
  std::set<std::string> kinds;
  for (std::size_t i = 0; i < chat.size(); ++i) {
    if (chat[i].empty()) continue;  // the chat parser skips empty lines but counts them
    const std::uint64_t number = i + 1;
    auto record = parse_record(number, chat[i]);
    ASSERT_TRUE(record.ok()) << record.error().message();
    kinds.insert(kind_of(*record));
    auto expected = json::read(search[i], json::kCodexLine);
    ASSERT_TRUE(expected.ok()) << number;
    EXPECT_EQ(write_record(strip_search_media(std::move(*record))), *expected) << "line " << number;
  }
  const std::set<std::string> all = {
      "session_meta", "turn_context", "world_state", "compacted", "token_usage_record",
      "response_item/message", "response_item/reasoning", "response_item/custom_tool_call",
      "response_item/custom_tool_call_output", "response_item/function_call", "response_item/function_call_output",
      "response_item/compaction", "response_item/agent_message", "response_item/tool_search_call",
      "response_item/web_search_call", "response_item/tool_search_output",
      "realtime_item/realtime_session_started", "realtime_item/transcript_segment",
      "realtime_item/realtime_session_closed", "realtime_item/bem_item_promoted",
  };
  EXPECT_EQ(kinds, all);
}

}  // namespace
}  // namespace norvane::common::codex
