#include "common/parser/basic_chat_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json/writer.h"
#include "common/parser/chat_parser.h"
#include "common/tests/fake_chat_formats.h"

namespace norvane::common::parser {
namespace {

using testing::FakeClaudeCodeFormat;
using testing::FakeCodexFormat;

struct Place {
  std::uint64_t line;
  std::uint64_t start;
  std::uint64_t end;
  std::string digest;
  friend bool operator==(const Place&, const Place&) = default;
};

template <typename Format>
Result<std::vector<Place>, ParseError> places(const std::vector<std::string_view>& chunks,
                                              ParseMode mode = ParseMode::reader) {
  BasicChatParser<Format> parser(mode);
  for (auto chunk : chunks) {
    auto pushed = parser.push(chunk);
    if (!pushed) return Unexpected(pushed.error());
  }
  auto records = parser.finish();
  if (!records) return Unexpected(records.error());
  std::vector<Place> out;
  for (const auto& r : *records) out.push_back({r.line, r.byte_start, r.byte_end, r.content_hash});
  return out;
}

constexpr std::string_view kFirst = R"({"type":"turn_context","payload":{}})";
constexpr std::string_view kSecond = R"({"type":"world_state","payload":{}})";

// Two empty lines, a record ending in CR LF, a record without LF.
const std::string kFixture = "\n\n" + std::string(kFirst) + "\r\n" + std::string(kSecond);

TEST(ChatParser, LinesAndRangesSkipEmptyLinesAndTerminators) {
  auto got = places<FakeCodexFormat>({kFixture});
  ASSERT_TRUE(got.ok()) << got.error().message();
  const std::uint64_t second_start = 2 + kFirst.size() + 2;
  const std::vector<Place> expected = {
      {3, 2, 2 + kFirst.size(), line_digest(kFirst)},
      {4, second_start, second_start + kSecond.size(), line_digest(kSecond)},
  };
  EXPECT_EQ(*got, expected);
  EXPECT_TRUE((*got)[0].digest.starts_with("blake3:"));
  EXPECT_EQ((*got)[0].digest.size(), 7u + 64u);
}

TEST(ChatParser, SameResultAtEverySplitPoint) {
  const auto whole = places<FakeCodexFormat>({kFixture});
  ASSERT_TRUE(whole.ok());
  const std::string_view text = kFixture;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    for (std::size_t j = i; j <= text.size(); ++j) {
      auto split = places<FakeCodexFormat>({text.substr(0, i), text.substr(i, j - i), text.substr(j)});
      ASSERT_TRUE(split.ok()) << i << "," << j;
      EXPECT_EQ(*split, *whole) << i << "," << j;
    }
  }
  std::vector<std::string_view> bytes;
  for (std::size_t i = 0; i < text.size(); ++i) bytes.push_back(text.substr(i, 1));
  EXPECT_EQ(*places<FakeCodexFormat>(bytes), *whole);
}

TEST(ChatParser, LineEndingsChangeRangesNotDigests) {
  const std::string lf = std::string(kFirst) + "\n" + std::string(kSecond) + "\n";
  const std::string crlf = std::string(kFirst) + "\r\n" + std::string(kSecond) + "\r\n";
  auto a = places<FakeCodexFormat>({lf});
  auto b = places<FakeCodexFormat>({crlf});
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ((*a)[1].digest, (*b)[1].digest);
  EXPECT_EQ((*a)[1].start + 1, (*b)[1].start);
}

TEST(ChatParser, OnlyOneCarriageReturnIsRemoved) {
  const std::string line = std::string(kFirst) + "\r";
  auto got = places<FakeCodexFormat>({line + "\r\n"});
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ((*got)[0].end, line.size());
  EXPECT_EQ((*got)[0].digest, line_digest(line));
}

struct BadLineCase {
  const char* name;
  std::string input;
  std::string message_prefix;
};

class ChatParserBadLine : public ::testing::TestWithParam<BadLineCase> {};

TEST_P(ChatParserBadLine, FailsWithTheFirstBadLinesNumber) {
  auto got = places<FakeCodexFormat>({GetParam().input});
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().message().starts_with(GetParam().message_prefix)) << got.error().message();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChatParserBadLine,
    ::testing::Values(
        BadLineCase{"SpacesOnly", std::string(kFirst) + "\n   \n" + std::string(kSecond), "line 2: invalid Codex schema: "},
        BadLineCase{"NotJson", "\n\n{\n{\"type\":1}", "line 3: invalid Codex schema: "},
        BadLineCase{"RoundTrip", "{\"mismatch\":1}\r\n{", "line 1: parsed Codex schema did not preserve every JSON field"},
        BadLineCase{"LastLineWithoutLf", std::string(kFirst) + "\n{", "line 2: invalid Codex schema: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChatParser, PushStopsAtTheFirstBadLine) {
  BasicChatParser<FakeCodexFormat> parser(ParseMode::reader);
  auto pushed = parser.push(std::string(kFirst) + "\nnot json\n" + std::string(kSecond) + "\n");
  ASSERT_FALSE(pushed.ok());
  const auto* invalid = std::get_if<ParseError::InvalidSchema>(&pushed.error().variant());
  ASSERT_NE(invalid, nullptr);
  EXPECT_EQ(invalid->line, 2u);
  EXPECT_EQ(parser.take_records().size(), 1u);
}

struct EmptyCase {
  const char* name;
  bool codex;
  ParseMode mode;
  std::string input;
  bool empty_chat;  // fails with EmptyChat, else gives no records
};

class ChatParserEmpty : public ::testing::TestWithParam<EmptyCase> {};

TEST_P(ChatParserEmpty, EmptyChatRules) {
  const auto& c = GetParam();
  auto got = c.codex ? places<FakeCodexFormat>({c.input}, c.mode) : places<FakeClaudeCodeFormat>({c.input}, c.mode);
  if (c.empty_chat) {
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), "the uploaded chat contains no messages");
  } else {
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_TRUE(got->empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChatParserEmpty,
    ::testing::Values(
        EmptyCase{"CodexReader", true, ParseMode::reader, "", true},
        EmptyCase{"CodexSearch", true, ParseMode::search, "\n\r\n", true},
        EmptyCase{"ClaudeReader", false, ParseMode::reader, "\n\r\n", false},
        EmptyCase{"ClaudeSearch", false, ParseMode::search, "", true},
        EmptyCase{"ClaudeTitlesOnlySearch", false, ParseMode::search,
                  "{\"type\":\"ai-title\",\"aiTitle\":\"a\"}\n{\"type\":\"custom-title\",\"customTitle\":\"b\"}\n", false},
        EmptyCase{"CodexDroppedRecordsSearch", true, ParseMode::search, std::string(kFirst) + "\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChatParser, SearchModeKeepsMessagesAndSessionsAndStripsMedia) {
  const std::string input =
      R"({"type":"session_meta","payload":{"id":"s"}})" "\n"
      R"({"type":"turn_context","payload":{}})" "\n"
      R"({"type":"response_item","payload":{"type":"reasoning"}})" "\n"
      R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_image"},{"type":"input_text","text":"hi"}]}})" "\n"
      R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"AgentMessage","id":"a"}}})" "\n"
      R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"FunctionCallOutput"}}})" "\n"
      R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"FunctionCallOutput","id":"f"}}})" "\n";
  BasicChatParser<FakeCodexFormat> parser(ParseMode::search);
  ASSERT_TRUE(parser.push(input).ok());
  auto records = parser.finish();
  ASSERT_TRUE(records.ok());
  std::vector<std::uint64_t> lines;
  for (const auto& r : *records) lines.push_back(r.line);
  EXPECT_EQ(lines, (std::vector<std::uint64_t>{1, 4, 7}));
  EXPECT_EQ((*records)[1].record.find("payload")->find("content")->as_array().size(), 1u);
}

using FakeFormats = ChatFormats<FakeCodexFormat, FakeClaudeCodeFormat>;

TEST(SourceChatParser, ChoosesTheFormatBySource) {
  const std::string line = R"({"type":"assistant","message":{"id":"a","content":[]}})";
  for (SourceKind source : {SourceKind::codex, SourceKind::claude_code}) {
    BasicSourceChatParser<FakeFormats> parser(source, ParseMode::search);
    ASSERT_TRUE(parser.push(line).ok());
    auto chat = parser.finish();
    ASSERT_TRUE(chat.ok()) << chat.error().message();
    EXPECT_EQ(chat->source(), source);
    // Only the Claude Code format keeps an "assistant" record.
    EXPECT_EQ(chat->size(), source == SourceKind::claude_code ? 1u : 0u);
    EXPECT_EQ(chat->into_search_messages()->size(), chat->size());
  }
}

TEST(SourceKind, TextForms) {
  EXPECT_EQ(*parse_source_kind("codex"), SourceKind::codex);
  EXPECT_EQ(*parse_source_kind("claude-code"), SourceKind::claude_code);
  EXPECT_EQ(to_string(SourceKind::claude_code), "claude-code");
  for (std::string_view bad : {"Codex", "claude_code", " codex", ""}) {
    auto got = parse_source_kind(bad);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), "unsupported source kind: " + std::string(bad));
  }
  EXPECT_EQ(*source_kind_from_json(json::Value("codex")), SourceKind::codex);
  auto bad = source_kind_from_json(json::Value("Codex"));
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message().find("`claude-code`"), std::string::npos) << bad.error().message();
  EXPECT_FALSE(source_kind_from_json(json::Value(1)).ok());
  EXPECT_EQ(json::to_string(source_kind_json_schema()), R"({"type":"string","enum":["claude-code","codex"]})");
}

}  // namespace
}  // namespace norvane::common::parser

namespace norvane::common::parser {
namespace {

// Lines cut by a splitter bounded to `max` bytes, as "number@start:bytes" or "number@start:TOO LONG",
// the input pushed in pieces of `piece` bytes.
std::vector<std::string> split(std::string_view input, std::size_t piece, std::uint64_t max) {
  LineSplitter splitter(max);
  std::vector<std::string> out;
  auto on_line = [&](const Line& line) -> Result<void, ParseError> {
    out.push_back(std::to_string(line.number) + "@" + std::to_string(line.byte_start) + ":" +
                  (line.too_long ? std::string("TOO LONG") : std::string(line.bytes)));
    return {};
  };
  for (std::size_t at = 0; at < input.size(); at += piece) {
    EXPECT_TRUE(splitter.push(input.substr(at, piece), on_line).ok());
  }
  EXPECT_TRUE(splitter.finish(on_line).ok());
  EXPECT_EQ(splitter.byte_offset(), input.size());
  return out;
}

// A line over the bound is reported once, as soon as it passes the bound, and the lines after it
// keep their numbers and offsets, wherever the input is cut.
TEST(LineSplitter, ALineOverTheBoundIsReportedAndPassedOver) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"ab\nxxxxxxxxxx\ncd\n", {"1@0:ab", "2@3:TOO LONG", "3@14:cd"}},
      {"abcd\nabcde\n", {"1@0:abcd", "2@5:TOO LONG"}},
      {"ab\nxxxxxxxxxx", {"1@0:ab", "2@3:TOO LONG"}},
      {"xxxxxxxx\r\n\nyy", {"1@0:TOO LONG", "3@11:yy"}},
  };
  for (const Case& c : cases) {
    for (std::size_t piece = 1; piece <= c.input.size(); ++piece) {
      EXPECT_EQ(split(c.input, piece, 5), c.lines) << c.input << " in pieces of " << piece;
    }
  }
}

TEST(ChatParser, ALineOverTheBoundFailsTheChatWithItsNumber) {
  BasicChatParser<FakeCodexFormat> parser(ParseMode::reader);
  ASSERT_TRUE(parser.push(std::string(kFirst) + "\n").ok());
  const std::string mebibyte(1 << 20, 'x');
  Result<void, ParseError> pushed;
  for (std::uint64_t sent = 0; pushed.ok() && sent <= kMaxLineBytes; sent += mebibyte.size()) pushed = parser.push(mebibyte);
  ASSERT_FALSE(pushed.ok());
  EXPECT_EQ(pushed.error().message(), "line 2: longer than 67108864 bytes");
  const auto* too_long = std::get_if<ParseError::LineTooLong>(&pushed.error().variant());
  ASSERT_NE(too_long, nullptr);
  EXPECT_EQ(too_long->line, 2u);
}

// The complete lines make the chat while the last one is still being written; a last line that
// is whole without its LF is read.
TEST(ChatParser, FinishWrittenLeavesOutALastLineStillBeingWritten) {
  struct Case {
    std::string input;
    std::size_t records;
  };
  for (const Case& c : {Case{std::string(kFirst) + "\n{\"type\":\"world_st", 1}, Case{std::string(kFirst) + "\n" + std::string(kSecond), 2},
                        Case{"{\"type\":\"turn_co", 0}, Case{std::string(kFirst) + "\n", 1}}) {
    BasicChatParser<FakeCodexFormat> parser(ParseMode::reader);
    ASSERT_TRUE(parser.push(c.input).ok());
    auto records = parser.finish_written();
    ASSERT_TRUE(records.ok()) << c.input << ": " << records.error().message();
    EXPECT_EQ(records->size(), c.records) << c.input;
  }
  // A bad line with its LF is a fault as before.
  BasicChatParser<FakeCodexFormat> parser(ParseMode::reader);
  EXPECT_FALSE(parser.push(std::string(kFirst) + "\n{\"type\":\"world_st\n").ok());
}

}  // namespace
}  // namespace norvane::common::parser
