#include "search/navigation/views.h"

#include <deque>

#include "common/json/writer.h"
#include "common/unicode.h"
#include "search/navigation/cursor.h"
#include "search/navigation/document_path.h"
#include "search/navigation/line_reader.h"
#include "search/navigation/utf8_prefix.h"

namespace norvane::search::navigation {

namespace json = common::json;
using common_api::HistoryChild;
using common_api::HistoryReadResponse;
using common_api::HistoryView;

namespace {

const char* type_name(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::null: return "null";
    case json::Kind::boolean: return "boolean";
    case json::Kind::unsigned_integer:
    case json::Kind::negative_integer:
    case json::Kind::floating: return "number";
    case json::Kind::string: return "string";
    case json::Kind::array: return "array";
    case json::Kind::object: return "object";
  }
  return "null";
}

Result<HistoryReadResponse> text_page(const json::Value& value, std::uint64_t offset, const std::string& binding) {
  std::string json_text;
  const std::string* string = value.if_string();
  if (string == nullptr) {
    json_text = json::to_string(value);
    if (offset == 0 && json_text.size() <= kWholeValueBytes) {
      HistoryReadResponse response;
      response.value = value;
      return response;
    }
  }
  std::string_view text = string != nullptr ? std::string_view(*string) : std::string_view(json_text);
  if (offset > text.size() || !common::is_char_boundary(text, static_cast<std::size_t>(offset))) {
    return fail("invalid text cursor");
  }
  const auto start = static_cast<std::size_t>(offset);
  const std::size_t end = common::floor_char_boundary(text, std::min(text.size(), start + kTextPageBytes));
  HistoryReadResponse response;
  response.text = std::string(text.substr(start, end - start));
  if (end < text.size()) {
    response.next_cursor = cursor(binding, end);
    response.truncated = true;
  }
  return response;
}

Result<HistoryReadResponse> children_page(const json::Value& value, std::uint64_t offset, const std::string& path,
                                          const std::string& binding) {
  struct Entry {
    std::string token;
    const json::Value* value;
  };
  std::vector<Entry> entries;
  if (const json::Array* array = value.if_array()) {
    if (offset > array->size()) return fail("cursor is beyond the collection");
    // Only the page's tokens are built: at most 20 follow the offset.
    for (std::size_t i = static_cast<std::size_t>(offset); i < array->size() && entries.size() < kChildrenPerPage; ++i) {
      entries.push_back(Entry{std::to_string(i), &(*array)[i]});
    }
  } else if (const json::Object* object = value.if_object()) {
    if (offset > object->size()) return fail("cursor is beyond the collection");
    std::vector<const json::Member*> members;
    members.reserve(object->size());
    for (const json::Member& member : *object) members.push_back(&member);
    if (!object->sorted()) {
      std::stable_sort(members.begin(), members.end(),
                       [](const json::Member* a, const json::Member* b) { return a->key < b->key; });
    }
    for (std::size_t i = static_cast<std::size_t>(offset); i < members.size() && entries.size() < kChildrenPerPage;
         ++i) {
      entries.push_back(Entry{escape_pointer_token(members[i]->key), &members[i]->value});
    }
  } else {
    return fail("this value has no children; read it with view=value");
  }
  const std::size_t total = value.is_array() ? value.as_array().size() : value.as_object().size();
  const std::string prefix = path.find('#') == std::string::npos ? path + "#/" : path + "/";
  HistoryReadResponse response;
  auto& children = response.children.emplace();
  std::size_t cost = 0;
  for (const Entry& entry : entries) {
    const std::size_t child_cost = path.size() + 32 + entry.token.size();
    if (!children.empty() && cost + child_cost > kChildrenPageBytes) break;
    cost += child_cost;
    children.push_back(HistoryChild{prefix + entry.token, type_name(*entry.value)});
  }
  const std::uint64_t next = offset + children.size();
  if (next < total) {
    response.next_cursor = cursor(binding, next);
    response.truncated = true;
  }
  return response;
}

}  // namespace

Result<HistoryReadResponse> value_page(const json::Value& value, const common_api::HistoryReadRequest& request,
                                       const std::string& binding) {
  const std::uint64_t start = NORVANE_TRY(offset(request.cursor, binding));
  if (request.view == HistoryView::children) return children_page(value, start, request.path, binding);
  return text_page(value, start, binding);
}

boost::asio::awaitable<Result<HistoryReadResponse, NavigationError>> raw_page(const TranscriptStore& store,
                                                                               const QuickwitDocument& document,
                                                                               const common_api::HistoryReadRequest& request,
                                                                               const std::string& binding) {
  using Out = Result<HistoryReadResponse, NavigationError>;
  auto fail_with = [](std::string message) { return Out(Unexpected(NavigationError(Error(std::move(message))))); };
  if (request.view != HistoryView::value) co_return fail_with("raw records support view=value");
  auto start = offset(request.cursor, binding);
  if (!start) co_return Out(Unexpected(NavigationError(std::move(start).error())));
  if (document.raw_byte_start > document.raw_byte_end) co_return fail_with("invalid byte range");
  const std::uint64_t length = document.raw_byte_end - document.raw_byte_start;
  if (*start > length) co_return fail_with("invalid raw cursor");
  const std::uint64_t window_end = std::min<std::uint64_t>(length, *start + kTextPageBytes);
  const std::uint64_t want = window_end - *start;

  auto reader = co_await store.open(document.raw_object_key, document.raw_byte_start + *start,
                                    document.raw_byte_start + window_end);
  if (!reader) co_return Out(Unexpected(std::move(reader).error()));
  auto read = co_await read_range(**reader, want);
  if (!read) co_return Out(Unexpected(NavigationError(std::move(read).error())));
  std::string window = std::move(read).value();
  if (window.size() != want) co_return fail_with("saved record range changed; retry search");

  std::size_t taken = window.size();
  if (auto fault = find_utf8_fault(window)) {
    // A character split by the window's end is read whole by the next page.
    const bool split_at_end = !fault->length && window_end < length;
    if (!split_at_end) co_return Out(Unexpected(NavigationError(utf8_error(*fault))));
    taken = fault->valid_up_to;
  }
  if (taken == 0 && *start < length) co_return fail_with("raw read made no progress");
  auto current = co_await store.check_current(document.raw_object_key);
  if (!current) co_return Out(Unexpected(std::move(current).error()));

  HistoryReadResponse response;
  window.resize(taken);
  response.text = std::move(window);
  const std::uint64_t position = *start + taken;
  if (position < length) {
    response.next_cursor = cursor(binding, position);
    response.truncated = true;
  }
  co_return response;
}

common_api::HistoryChild context_child(const Address& address, std::string_view unit_id) {
  std::string path = address.chat_path();
  path += '/';
  path.append(unit_id);
  return HistoryChild{std::move(path), "chunk"};
}

namespace {

bool is_blank_line(std::string_view line) {
  return line.find_first_not_of(" \t\n\f\r") == std::string_view::npos;
}

}  // namespace

boost::asio::awaitable<Result<HistoryReadResponse, NavigationError>> context(const TranscriptStore& store,
                                                                              const Address& address,
                                                                              const QuickwitDocument& document,
                                                                              const common_api::HistoryReadRequest& request,
                                                                              const std::string& binding) {
  using Out = Result<HistoryReadResponse, NavigationError>;
  auto fail_with = [](Error error) { return Out(Unexpected(NavigationError(std::move(error)))); };
  if (!address.pointer.empty()) co_return fail_with(Error("context requires a chunk path without a JSON Pointer"));
  const std::uint8_t before = request.before.value_or(kDefaultContext);
  const std::uint8_t after = request.after.value_or(kDefaultContext);
  if (before > kMaxContext || after > kMaxContext) {
    co_return fail_with(Error("before and after must each be at most 20"));
  }
  auto start = offset(request.cursor, binding);
  if (!start) co_return fail_with(std::move(start).error());

  std::deque<std::string> previous;
  bool found = false;
  std::uint64_t following = 0;
  if (request.cursor) {
    auto carried = read_cursor(*request.cursor);
    if (!carried) co_return fail_with(Error("invalid cursor", std::move(carried).error()));
    if (!carried->context) co_return fail_with(Error("not a context cursor"));
    ScanContext& state = *carried->context;
    if (state.previous.size() > before || state.following > after) co_return fail_with(Error("invalid context cursor"));
    for (const std::string& id : state.previous) {
      auto valid = common_api::MessageId::from_str(id);
      if (!valid) co_return fail_with(Error(std::string(valid.error().message())));
    }
    previous.assign(std::make_move_iterator(state.previous.begin()), std::make_move_iterator(state.previous.end()));
    found = state.found;
    following = state.following;
  }

  auto reader = co_await store.open(document.raw_object_key, *start, std::nullopt);
  if (!reader) co_return Out(Unexpected(std::move(reader).error()));
  LineReader lines(**reader);
  std::uint64_t position = *start;
  HistoryReadResponse response;
  auto& children = response.children.emplace();
  bool finished = false;
  while (!finished) {
    if (position - *start >= kScanBudgetBytes) {
      ScanContext state{std::vector<std::string>(previous.begin(), previous.end()), found, following};
      response.next_cursor = write_cursor(Cursor{1, binding, position, std::move(state), CursorBatch{0}});
      response.truncated = true;
      co_return response;
    }
    auto line = co_await lines.line(kMaxLineBytes);
    if (!line) co_return Out(Unexpected(std::move(line).error()));
    if (!line->has_value()) {
      if (found) break;
      co_return fail_with(Error("context scan did not find the chunk; retry search"));
    }
    const std::string_view text = **line;
    position += text.size();
    if (is_blank_line(text)) continue;
    auto units = normalized(store.user_id(), address.source, text);
    if (!units) co_return fail_with(std::move(units).error());
    for (const NormalizedMessage& unit : *units) {
      const bool is_chunk = unit.message_id == address.chunk.str();
      if (is_chunk && !found) {
        found = true;
        for (const std::string& id : previous) children.push_back(context_child(address, id));
        previous.clear();
      }
      if (found) {
        children.push_back(context_child(address, unit.message_id));
        if (!is_chunk) ++following;
        if (following >= after) {
          finished = true;
          break;
        }
      } else {
        previous.push_back(unit.message_id);
        while (previous.size() > before) previous.pop_front();
      }
    }
  }
  auto current = co_await store.check_current(document.raw_object_key);
  if (!current) co_return Out(Unexpected(std::move(current).error()));
  co_return response;
}

}  // namespace norvane::search::navigation
