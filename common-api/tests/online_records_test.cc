#include "common-api/online_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "common-api/chat_path.h"
#include "common-api/json_text.h"
#include "common-api/tests/record_refusal.h"

namespace norvane::common_api {
namespace {

ChatId chat(std::string_view id) { return *ChatId::from_str(id); }

// Reads `text` as R and writes it back: the text must come back byte for byte.
template <typename R>
std::string round_trip(std::string_view text) {
  auto record = read_json_text<R>(text);
  if (!record.ok()) return "error: " + record.error().message();
  return write_json_text(*record);
}

TEST(OnlineRecords, SentRecordsKeepKeyOrderAndNullRules) {
  EXPECT_EQ(write_json_text(ChatRef{SourceKind::codex, chat("c1")}), R"({"source":"codex","chat_id":"c1"})");
  EXPECT_EQ(write_json_text(CreateUploadRequest{SourceKind::claude_code, chat("c1"), std::nullopt}),
            R"({"source":"claude-code","chat_id":"c1","content_hash":null})");
  EXPECT_EQ(write_json_text(SearchChatsRequest{"q", std::nullopt, {}, std::nullopt}),
            R"({"query":"q","limit":null,"chats":[]})");
  EXPECT_EQ(write_json_text(SearchChatsRequest{"q", 5, {ChatRef{SourceKind::codex, chat("a")}},
                                                 *ProjectId::from_str("repository-v2:h/o/r")}),
            R"({"query":"q","limit":5,"chats":[{"source":"codex","chat_id":"a"}],"project_id":"repository-v2:h/o/r"})");
}

TEST(OnlineRecords, RoundTripThroughJson) {
  const std::string hash(64, 'a');
  std::string ref = R"({"source":"codex","chat_id":"c 1"})";
  EXPECT_EQ(round_trip<ChatRef>(ref), ref);
  std::string upload = R"({"source":"codex","chat_id":"c","content_hash":")" + hash + R"("})";
  EXPECT_EQ(round_trip<CreateUploadRequest>(upload), upload);
  std::string response = R"({"object_key":"k/1","method":"PUT","upload_url":"https://u/x?sig=1"})";
  EXPECT_EQ(round_trip<CreateUploadResponse>(response), response);
  std::string messages =
      R"({"messages":[{"message_id":"msg_)" + hash +
      R"(","source":"codex","chat_id":"c","role":"assistant","timestamp":"2026-01-02T03:04:05.120+02:00",)"
      R"("text":"hi","parent_chat_id":"p","agent_path":"a/b","agent_nickname":"Nick"},)"
      R"({"message_id":"msg_)" + hash +
      R"(","source":"claude-code","chat_id":"d","role":"user","timestamp":"2026-01-02T03:04:05+00:00",)"
      R"("text":"","parent_chat_id":null,"agent_path":null,"agent_nickname":null}]})";
  EXPECT_EQ(round_trip<SearchMessagesResponse>(messages), messages);
  EXPECT_EQ(round_trip<AuthConfigResponse>(R"({"workos_client_id":"client_1"})"), R"({"workos_client_id":"client_1"})");
}

TEST(OnlineRecords, SearchMessageOptionalKeysMayBeMissing) {
  auto response = read_json_text<SearchMessagesResponse>(
      R"({"messages":[{"text":"t","role":"tool","timestamp":"2026-01-02t03:04:05Z","chat_id":"c","source":"codex",)"
      R"("message_id":"msg_)" + std::string(64, '0') + R"("}]})");
  ASSERT_TRUE(response.ok()) << response.error().message();
  const SearchMessage& m = response->messages.at(0);
  EXPECT_FALSE(m.parent_chat_id || m.agent_path || m.agent_nickname);
  EXPECT_EQ(m.role, MessageRole::tool);
  EXPECT_EQ(m.timestamp.timestamp_millis(), 1767323045000);
}

using testing::Refusal;
using testing::reader;
using testing::RecordRefuses;

const std::string kMsg = "msg_" + std::string(64, 'b');
const std::string kMessageTail = R"(","source":"codex","chat_id":"c","role":"user","timestamp":"2026-01-02T03:04:05Z","text":"t")";

INSTANTIATE_TEST_SUITE_P(
    Received, RecordRefuses,
    ::testing::Values(
        Refusal{"InvalidChatId", reader<ChatRef>(), R"({"source":"codex","chat_id":"a/b"})",
                "chat_id is not a valid object-key component"},
        Refusal{"ChatIdNotString", reader<ChatRef>(), R"({"source":"codex","chat_id":5})",
                "invalid type: integer `5`, expected a string"},
        Refusal{"SourceCase", reader<ChatRef>(), R"({"source":"Codex","chat_id":"c"})",
                "unknown variant `Codex`, expected `claude-code` or `codex`"},
        Refusal{"ChatRefNotObject", reader<ChatRef>(), R"("codex")",
                "invalid type: string \"codex\", expected struct ChatRef"},
        Refusal{"UploadMethod", reader<CreateUploadResponse>(),
                R"({"object_key":"k","method":"POST","upload_url":"u"})", "unknown variant `POST`, expected `PUT`"},
        Refusal{"UploadNotObject", reader<CreateUploadResponse>(), "null",
                "invalid type: null, expected struct CreateUploadResponse"},
        Refusal{"MessageIdUpperCase", reader<SearchMessagesResponse>(),
                R"({"messages":[{"message_id":"MSG_)" + std::string(64, 'b') + kMessageTail + "}]}",
                "invalid message ID"},
        Refusal{"MessageRepeatedKey", reader<SearchMessagesResponse>(),
                R"({"messages":[{"message_id":")" + kMsg + kMessageTail + R"(,"role":"system"}]})",
                "duplicate field `role`"},
        Refusal{"MessageTimestamp", reader<SearchMessagesResponse>(),
                R"({"messages":[{"message_id":")" + kMsg +
                    R"(","source":"codex","chat_id":"c","role":"user","timestamp":"2026-02-30T00:00:00Z","text":"t"}]})",
                "input is out of range"},
        Refusal{"MessageNotObject", reader<SearchMessagesResponse>(), R"({"messages":[1]})",
                "invalid type: integer `1`, expected struct SearchMessage"},
        Refusal{"MessagesNotObject", reader<SearchMessagesResponse>(), "5",
                "invalid type: integer `5`, expected struct SearchMessagesResponse"},
        Refusal{"AuthConfigNotObject", reader<AuthConfigResponse>(), R"("x")",
                "invalid type: string \"x\", expected struct AuthConfigResponse"}),
    [](const auto& info) { return info.param.name; });

TEST(OnlineRecords, MessageRoleOutsideItsSetFails) {
  auto response = read_json_text<SearchMessagesResponse>(
      R"({"messages":[{"message_id":")" + kMsg +
      R"(","source":"codex","chat_id":"c","role":"system","timestamp":"2026-01-02T03:04:05Z","text":"t"}]})");
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().message(),
            "unknown variant `system`, expected one of `user`, `developer`, `assistant`, `tool`");
}

TEST(OnlineRecords, ChatIdReadsAlikeFromTextAndFromValue) {
  auto from_value = common::codec::read<ChatId>(common::json::Value(".."));
  auto from_text = read_json_text<ChatRef>(R"({"source":"codex","chat_id":".."})");
  ASSERT_FALSE(from_value.ok());
  ASSERT_FALSE(from_text.ok());
  EXPECT_EQ(from_value.error().message(), from_text.error().message());
}

TEST(ChatPath, EncodesEveryByteButUnreservedOnes) {
  EXPECT_EQ(chat_restore_path(SourceKind::claude_code, chat("A-z.0_9~")), "/chats/claude-code/A-z.0_9~/restore");
  EXPECT_EQ(chat_restore_path(SourceKind::codex, chat("a b:c\xc3\xa9")), "/chats/codex/a%20b%3Ac%C3%A9/restore");
  EXPECT_EQ(history_chat_path(SourceKind::codex, chat("my chat")), "/codex/my%20chat");
}

TEST(SourceKind, ParsesExactTextOnly) {
  EXPECT_EQ(*parse_source_kind("claude-code"), SourceKind::claude_code);
  EXPECT_EQ(*parse_source_kind("codex"), SourceKind::codex);
  EXPECT_EQ(parse_source_kind("claude_code").error().message(), "unsupported source kind: claude_code");
  EXPECT_EQ(parse_source_kind("Codex").error().message(), "unsupported source kind: Codex");
  EXPECT_EQ(to_string(SourceKind::claude_code), "claude-code");
}

}  // namespace
}  // namespace norvane::common_api
