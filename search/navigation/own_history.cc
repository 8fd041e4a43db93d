#include "search/navigation/own_history.h"

#include <algorithm>

#include "common/json/reader.h"
#include "search/navigation/history_read.h"
#include "search/navigation/line_reader.h"
#include "search/navigation/own_calls.h"
#include "search/search_chunks.h"

namespace norvane::search::navigation {

namespace {

bool is_blank(std::string_view line) { return line.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

boost::asio::awaitable<Result<bool, NavigationError>> is_history(const TranscriptStore& store,
                                                                 common::parser::SourceKind source,
                                                                 const QuickwitDocument& hit, std::uint64_t& budget) {
  using Out = Result<bool, NavigationError>;
  const std::uint64_t length = record_length(hit);
  if (budget < length) co_return false;
  budget -= length;
  auto bytes = co_await record(store, hit);
  if (!bytes) {
    if (bytes.error().is_revision_unavailable()) co_return false;
    co_return Out(Unexpected(std::move(bytes).error()));
  }
  if (auto valid = validate_record(store.user_id(), source, hit, *bytes); !valid) {
    co_return Out(Unexpected(NavigationError(valid.error())));
  }
  auto parsed = common::json::read(*bytes);
  if (!parsed) co_return Out(Unexpected(NavigationError(std::move(parsed).error())));
  CallIds seen;
  if (calls(*parsed, seen)) co_return true;
  const std::vector<std::string> answered = result_ids(*parsed);
  if (answered.empty()) co_return false;

  // The calls these results answer lie earlier in the chat: scan it from the start.
  auto reader = co_await store.open(hit.raw_object_key, 0, hit.raw_byte_start);
  if (!reader) {
    if (reader.error().is_revision_unavailable()) co_return false;
    co_return Out(Unexpected(std::move(reader).error()));
  }
  LineReader lines(**reader);
  CallIds called;
  while (true) {
    auto line = co_await lines.line(static_cast<std::size_t>(std::min<std::uint64_t>(budget, kMaxLineBytes)));
    if (!line) {
      if (!line.error().is_scan_limit()) co_return Out(Unexpected(std::move(line).error()));
      budget = 0;
      co_return false;
    }
    if (!*line) co_return false;
    const std::string_view text = **line;
    budget -= std::min<std::uint64_t>(budget, text.size());
    if (is_blank(text)) continue;
    if (auto chunks = parse_search_chunks(source, text); !chunks) {
      co_return Out(Unexpected(NavigationError(chunks.error().to_error())));
    }
    auto value = common::json::read(text);
    if (!value) co_return Out(Unexpected(NavigationError(std::move(value).error())));
    calls(*value, called);
    if (std::any_of(answered.begin(), answered.end(), [&](const std::string& id) { return called.contains(id); })) {
      co_return true;
    }
  }
}

}  // namespace norvane::search::navigation
