#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/parser/basic_chat_parser.h"
#include "common/parser/basic_chat_reader.h"
#include "common/parser/chat_event.h"
#include "common/parser/chat_events.h"
#include "common/parser/message_projection.h"
#include "common/parse_error.h"
#include "common/parser/source_kind.h"

// The source-independent face of the chat parser: a parser, its parsed chat and the event
// stream, each choosing the agent's format from a `SourceKind` at run time. `Formats` names the
// two record formats (`Formats::Codex`, `Formats::ClaudeCode`); `agent_chat.h` binds the agents'
// own record formats.
namespace norvane::common::parser {

template <typename CodexFormat, typename ClaudeCodeFormat>
struct ChatFormats {
  using Codex = CodexFormat;
  using ClaudeCode = ClaudeCodeFormat;
};

// The kept records of one chat, typed by its source, in file order.
template <typename Formats>
struct BasicParsedChat {
  using CodexRecords = std::vector<Located<typename Formats::Codex::Record>>;
  using ClaudeCodeRecords = std::vector<Located<typename Formats::ClaudeCode::Record>>;
  static constexpr std::size_t kClaudeCode = 0;
  static constexpr std::size_t kCodex = 1;

  std::variant<ClaudeCodeRecords, CodexRecords> records;

  // The chat of one format's records.
  template <typename Format>
  static BasicParsedChat of(std::vector<Located<typename Format::Record>> records) {
    constexpr std::size_t index = Format::kSource == SourceKind::codex ? kCodex : kClaudeCode;
    return BasicParsedChat{decltype(BasicParsedChat::records)(std::in_place_index<index>, std::move(records))};
  }

  SourceKind source() const { return records.index() == kCodex ? SourceKind::codex : SourceKind::claude_code; }
  std::size_t size() const {
    return std::visit([](const auto& list) { return list.size(); }, records);
  }
  const CodexRecords* codex() const { return std::get_if<kCodex>(&records); }
  const ClaudeCodeRecords* claude_code() const { return std::get_if<kClaudeCode>(&records); }

  // The searchable messages in record order.
  Result<std::vector<ParsedMessage>> into_search_messages() const {
    if (const auto* list = codex()) return parser::into_search_messages<typename Formats::Codex>(*list);
    return parser::into_search_messages<typename Formats::ClaudeCode>(*claude_code());
  }

  // The chat's place among Codex sub-agent threads.
  ChatLineage lineage() const {
    if (const auto* list = codex()) return parser::lineage<typename Formats::Codex>(*list);
    return ChatLineage{};
  }

  // The events of these records (one line's, or none), reported at `line`.
  Result<void, ParseError> events(std::uint64_t line, std::vector<ChatEvent>& out) const {
    if (const auto* list = codex()) return append_events<typename Formats::Codex>(*list, line, out);
    return append_events<typename Formats::ClaudeCode>(*claude_code(), line, out);
  }
};

// The streaming parser of one chat file, fed from its first byte.
template <typename Formats>
class BasicSourceChatParser {
 public:
  using Chat = BasicParsedChat<Formats>;

  BasicSourceChatParser(SourceKind source, ParseMode mode)
      : parser_(source == SourceKind::codex ? Variant(std::in_place_index<1>, mode)
                                            : Variant(std::in_place_index<0>, mode)) {}

  SourceKind source() const { return parser_.index() == 1 ? SourceKind::codex : SourceKind::claude_code; }

  Result<void, ParseError> push(std::string_view chunk) {
    return std::visit([&](auto& parser) { return parser.push(chunk); }, parser_);
  }

  // Parses a last line without LF; the parser is spent afterwards.
  Result<Chat, ParseError> finish() {
    return std::visit(
        [](auto& parser) -> Result<Chat, ParseError> {
          using Format = typename std::decay_t<decltype(parser)>::FormatType;
          auto records = parser.finish();
          if (!records) return Unexpected(std::move(records).error());
          return Chat::template of<Format>(std::move(*records));
        },
        parser_);
  }

  // `finish`, leaving out a last line without LF that does not parse yet (it may still be being
  // written; see `BasicChatParser::finish_written`).
  Result<Chat, ParseError> finish_written() {
    return std::visit(
        [](auto& parser) -> Result<Chat, ParseError> {
          using Format = typename std::decay_t<decltype(parser)>::FormatType;
          auto records = parser.finish_written();
          if (!records) return Unexpected(std::move(records).error());
          return Chat::template of<Format>(std::move(*records));
        },
        parser_);
  }

  // The records kept since the last call, as a chat of their own.
  Chat take_records() {
    return std::visit(
        [](auto& parser) {
          using Format = typename std::decay_t<decltype(parser)>::FormatType;
          return Chat::template of<Format>(parser.take_records());
        },
        parser_);
  }

  std::uint64_t line_count() const {
    return std::visit([](const auto& parser) { return parser.line_count(); }, parser_);
  }

 private:
  using Variant = std::variant<BasicChatParser<typename Formats::ClaudeCode>, BasicChatParser<typename Formats::Codex>>;
  Variant parser_;
};

// A chat file's event stream, the format chosen by its source.
template <typename Formats>
class BasicSourceChatReader {
 public:
  BasicSourceChatReader(std::unique_ptr<ByteReader> input, SourceKind source)
      : reader_(source == SourceKind::codex ? Variant(std::in_place_index<1>, std::move(input))
                                            : Variant(std::in_place_index<0>, std::move(input))) {}

  Result<std::optional<ChatEvent>, ChatReadError> next_event() {
    return std::visit([](auto& reader) { return reader.next_event(); }, reader_);
  }

 private:
  using Variant = std::variant<BasicChatReader<typename Formats::ClaudeCode>, BasicChatReader<typename Formats::Codex>>;
  Variant reader_;
};

}  // namespace norvane::common::parser
