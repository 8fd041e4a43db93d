#include "search/navigation/cursor.h"

#include <boost/uuid/uuid_io.hpp>

#include "common/blake3_hasher.h"
#include "common/json/reader.h"
#include "common/json/writer.h"

namespace norvane::search::navigation {

namespace json = common::json;

namespace {

std::string view_word(common_api::HistoryView view) {
  switch (view) {
    case common_api::HistoryView::value: return "value";
    case common_api::HistoryView::children: return "children";
    case common_api::HistoryView::context: return "context";
  }
  return "value";
}

json::Value optional_count(const std::optional<std::uint8_t>& count) {
  return count ? json::Value(static_cast<std::uint64_t>(*count)) : json::Value();
}

std::string digest_of(const json::Value& values) {
  return common::blake3_hex(json::to_string(values));
}

}  // namespace

std::string write_cursor(const Cursor& value) { return json::to_string(common::codec::write(value)); }

Result<Cursor> read_cursor(std::string_view text) {
  json::Value value = NORVANE_TRY(json::read(text, json::kOwnRecord));
  return common::codec::read<Cursor>(value);
}

std::string cursor(std::string_view binding, std::uint64_t offset) {
  return write_cursor(Cursor{1, std::string(binding), offset, std::nullopt, CursorBatch{0}});
}

Result<std::uint64_t> offset(const std::optional<std::string>& cursor_text, std::string_view binding) {
  if (!cursor_text) return std::uint64_t{0};
  if (cursor_text->size() > kMaxCursorBytes) return fail("invalid cursor");
  auto read = read_cursor(*cursor_text);
  if (!read) return Unexpected(Error("invalid cursor", std::move(read).error()));
  if (read->version != 1 || read->binding != binding) return fail("cursor belongs to a different request");
  if (read->offset > kMaxCursorOffset) return fail("cursor exceeds navigation limit");
  return read->offset;
}

std::string read_binding(const boost::uuids::uuid& user, const common_api::HistoryReadRequest& request) {
  json::Array values;
  values.reserve(5);
  values.emplace_back(boost::uuids::to_string(user));
  values.emplace_back(request.path);
  values.emplace_back(view_word(request.view));
  values.push_back(optional_count(request.before));
  values.push_back(optional_count(request.after));
  return digest_of(json::Value(std::move(values)));
}

std::string search_binding(const boost::uuids::uuid& user, const SearchBindingValues& values) {
  json::Array chats;
  if (values.chats != nullptr) {
    chats.reserve(values.chats->size());
    for (const auto& chat : *values.chats) {
      json::Object entry;
      entry.push_back("source", json::Value(common::parser::to_string(chat.source)));
      entry.push_back("chat_id", json::Value(chat.chat_id.str()));
      chats.emplace_back(std::move(entry));
    }
  }
  json::Array array;
  array.reserve(7);
  array.emplace_back(boost::uuids::to_string(user));
  array.emplace_back(values.query);
  array.emplace_back(std::move(chats));
  array.push_back(values.project_id != nullptr && *values.project_id ? json::Value((*values.project_id)->str())
                                                                        : json::Value());
  array.push_back(values.path != nullptr && *values.path ? json::Value(**values.path) : json::Value());
  array.emplace_back(values.include_norvane);
  array.emplace_back(values.limit);
  return digest_of(json::Value(std::move(array)));
}

}  // namespace norvane::search::navigation
