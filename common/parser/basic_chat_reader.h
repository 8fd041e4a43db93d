#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/error.h"
#include "common/parser/basic_chat_parser.h"
#include "common/parser/byte_reader.h"
#include "common/parser/chat_event.h"
#include "common/parser/chat_events.h"
#include "common/parse_error.h"
#include "common/result.h"

namespace norvane::common::parser {

// Why a chat's event stream ended early: a line that did not parse, or the input failed.
struct ChatReadError {
  std::variant<ParseError, Error> error;

  const ParseError* parse() const { return std::get_if<ParseError>(&error); }
  const Error* io() const { return std::get_if<Error>(&error); }
  std::string message() const { return parse() ? parse()->message() : io()->message(); }
};

// Reads one agent's chat file as events, one line at a time through a reader-mode parser. It
// reads no further than the line whose events it returns, holds no records between lines, and
// returns every event of earlier lines before an error; after an error the stream ends. A line
// longer than `kMaxLineBytes` is an error found without holding it whole.
template <typename Format>
class BasicChatReader {
 public:
  explicit BasicChatReader(std::unique_ptr<ByteReader> input)
      : lines_(std::move(input)), parser_(std::in_place, ParseMode::reader) {}

  // The next event, or nothing at the end of the stream.
  Result<std::optional<ChatEvent>, ChatReadError> next_event() {
    for (;;) {
      if (!queue_.empty()) {
        ChatEvent event = std::move(queue_.front());
        queue_.pop_front();
        return std::optional<ChatEvent>(std::move(event));
      }
      if (!parser_) return std::optional<ChatEvent>();
      BasicChatParser<Format> parser = std::move(*parser_);
      parser_.reset();
      auto got = lines_.read_line(line_);
      if (!got) return Unexpected(ChatReadError{std::move(got).error()});
      std::vector<ChatEvent> batch;
      if (!*got) {
        // A last line still being written ends the stream; it is read once it is whole.
        auto chat = parser.finish_written();
        if (!chat) return Unexpected(ChatReadError{std::move(chat).error()});
        auto events = append_events<Format>(*chat, parser.line_count(), batch);
        if (!events) return Unexpected(ChatReadError{std::move(events).error()});
      } else {
        auto pushed = parser.push(line_);
        if (!pushed) return Unexpected(ChatReadError{std::move(pushed).error()});
        auto events = append_events<Format>(parser.take_records(), parser.line_count(), batch);
        if (!events) return Unexpected(ChatReadError{std::move(events).error()});
        parser_.emplace(std::move(parser));
      }
      for (auto& event : batch) queue_.push_back(std::move(event));
    }
  }

 private:
  LineReader lines_;
  std::optional<BasicChatParser<Format>> parser_;
  std::deque<ChatEvent> queue_;
  std::string line_;
};

}  // namespace norvane::common::parser
