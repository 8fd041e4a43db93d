/*
 * Serves one history read. read parses the path, find locates the single indexed document of its
 * chunk, and record re-reads that document's byte range from the saved chat. validate_record
 * requires the re-read bytes to yield the indexed unit before root builds the tree that the value
 * and children views navigate with the address's pointer. The #/raw pointer and records over 16
 * MiB are answered without that re-read, and the context view is handed to context after
 * validation.
 */
#include "search/navigation/history_read.h"

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "search/navigation/bounded_json.h"
#include "search/navigation/cursor.h"
#include "search/navigation/document_path.h"
#include "search/navigation/utf8_prefix.h"
#include "search/navigation/views.h"
#include "search/search_query.h"

namespace norvane::search::navigation {

namespace json = common::json;
using common_api::HistoryReadResponse;
using common_api::HistoryView;

namespace {

// Returned for any pointer other than /raw on a record over kMaxRecordBytes.
constexpr const char* kTooLargeForStructure =
    "record is too large for structured navigation; read the chunk or its #/raw path";

json::Value string_value(std::string_view text) { return json::Value(std::string(text)); }

// The tool output a record holds, if any: a Codex payload's (or its item's) "output" or
// "result", else the content of the Claude Code message's tool results.
std::optional<json::Value> tool_output(const json::Value& record) {
  // Lookup falls back from "payload" to the record and from "item" to the level above it. "output"
  // is tried before "result" at the deepest of these levels that exists.
  const json::Value* v = record.find("payload");
  if (v == nullptr) v = &record;
  const json::Value* w = v->find("item");
  if (w == nullptr) w = v;
  if (const json::Value* output = w->find("output")) return *output;
  if (const json::Value* result = w->find("result")) return *result;
  // Otherwise the contents of the tool_result blocks of message.content are gathered. One block
  // yields its content alone and several yield an array of them.
  const json::Value* message = record.find("message");
  const json::Value* content = message != nullptr ? message->find("content") : nullptr;
  const json::Array* blocks = content != nullptr ? content->if_array() : nullptr;
  if (blocks == nullptr) return std::nullopt;
  json::Array outputs;
  for (const json::Value& block : *blocks) {
    const json::Value* type = block.find("type");
    if (type == nullptr || !type->is_string() || type->as_string() != "tool_result") continue;
    if (const json::Value* inner = block.find("content")) outputs.push_back(*inner);
  }
  if (outputs.empty()) return std::nullopt;
  if (outputs.size() == 1) return std::move(outputs.front());
  return json::Value(std::move(outputs));
}

std::string output_text(const json::Value& output) {
  // A string is used as it is. An array contributes the "text" strings of its parts joined by
  // newlines, skipping parts without one. Any other value is written out as JSON text.
  if (const std::string* text = output.if_string()) return *text;
  if (const json::Array* parts = output.if_array()) {
    std::string joined;
    bool first = true;
    for (const json::Value& part : *parts) {
      const json::Value* text = part.find("text");
      if (text == nullptr || !text->is_string()) continue;
      if (!first) joined += '\n';
      joined += text->as_string();
      first = false;
    }
    return joined;
  }
  return json::to_string(output);
}

}  // namespace

std::uint64_t record_length(const QuickwitDocument& document) {
  return document.raw_byte_end > document.raw_byte_start ? document.raw_byte_end - document.raw_byte_start : 0;
}

boost::asio::awaitable<Result<std::optional<QuickwitDocument>>> find(const QuickwitClient& client,
                                                                      const boost::uuids::uuid& user,
                                                                      const Address& address) {
  using Out = Result<std::optional<QuickwitDocument>>;
  // The message id is paired with a prefix on raw_object_key built from the address and user. Two
  // hits are requested so that a duplicate can be seen.
  std::string query = "(";
  query += message_id_query(address.chunk.str());
  query += ") AND ";
  query += prefix_query("raw_object_key", address.key_prefix(user));
  auto found = co_await client.search_if_index_exists(user_index_id(user), std::move(query), 2, 0);
  if (!found) co_return Out(Unexpected(std::move(found).error()));
  // A missing index or no hit means nothing local, which is an empty optional and not an error.
  if (!found->has_value() || (*found)->hits.empty()) co_return std::optional<QuickwitDocument>();
  // num_hits is checked too, since the returned hits are capped at 2.
  if ((*found)->hits.size() != 1 || (*found)->num_hits != 1) co_return fail("expected one exact history chunk");
  QuickwitDocument& document = (*found)->hits.front();
  // The hit's own path must equal the address base, so the document found must lead back to the
  // same chat and message.
  auto path = document_path(user, document);
  if (!path) co_return Out(Unexpected(std::move(path).error()));
  if (*path != address.base()) co_return fail("index returned a different history path");
  co_return std::optional<QuickwitDocument>(std::move(document));
}

boost::asio::awaitable<Result<std::string, NavigationError>> record(const TranscriptStore& store,
                                                                    const QuickwitDocument& document) {
  using Out = Result<std::string, NavigationError>;
  // An empty or reversed range is refused before the subtraction, which would otherwise wrap
  // around as unsigned.
  if (document.raw_byte_start >= document.raw_byte_end) co_return Out(Unexpected(Error("invalid record byte range")));
  const std::uint64_t length = document.raw_byte_end - document.raw_byte_start;
  if (length > kMaxRecordBytes) co_return Out(Unexpected(Error("record exceeds the 16 MiB read limit")));
  auto reader = co_await store.open(document.raw_object_key, document.raw_byte_start, document.raw_byte_end);
  if (!reader) co_return Out(Unexpected(std::move(reader).error()));
  auto bytes = co_await read_range(**reader, length);
  if (!bytes) co_return Out(Unexpected(NavigationError(std::move(bytes).error())));
  // A count other than length means the saved object no longer covers the indexed range.
  if (bytes->size() != length) {
    co_return Out(Unexpected(Error("saved record changed or range response was invalid; retry search")));
  }
  // The object is checked as current only after its bytes are in hand, and a failure here discards
  // them.
  auto current = co_await store.check_current(document.raw_object_key);
  if (!current) co_return Out(Unexpected(std::move(current).error()));
  co_return std::move(bytes).value();
}

Status validate_record(const boost::uuids::uuid& user, common::parser::SourceKind source,
                       const QuickwitDocument& document, std::string_view bytes) {
  // All four fields must match on a single unit. If the bytes yield several units, the record
  // passes when any one of them is the document's.
  auto units = NORVANE_TRY(normalized(user, source, bytes));
  for (const NormalizedMessage& unit : units) {
    if (unit.message_id == document.message_id && unit.text == document.text && unit.role == document.role &&
        unit.timestamp == document.timestamp) {
      return {};
    }
  }
  return fail("saved record differs from indexed revision; retry search");
}

Result<json::Value> root(const QuickwitDocument& document, std::string_view bytes) {
  // UTF-8 is checked before parsing, so invalid bytes fail with utf8_error for the fault rather
  // than with a JSON parse error.
  if (auto fault = find_utf8_fault(bytes)) return Unexpected(utf8_error(*fault));
  json::Value record = NORVANE_TRY(json::read(bytes));
  // Keys in ascending order: "raw", "text", "tool".
  json::Object out;
  out.push_back("raw", string_value(bytes));
  out.push_back("text", string_value(document.text));
  if (std::optional<json::Value> output = tool_output(record)) {
    std::string text = output_text(*output);
    json::Object output_object;
    // Output text that also parses as JSON is offered under "json", which is placed before "text"
    // to keep the keys ascending.
    if (std::optional<json::Value> parsed = json_value::parse(text)) output_object.push_back("json", std::move(*parsed));
    output_object.push_back("text", json::Value(std::move(text)));
    json::Object tool;
    tool.push_back("output", json::Value(std::move(output_object)));
    out.push_back("tool", json::Value(std::move(tool)));
  }
  return json::Value(std::move(out));
}

boost::asio::awaitable<Result<std::optional<HistoryReadResponse>, NavigationError>> read(
    const TranscriptStore& store, common_api::HistoryReadRequest request) {
  using Out = Result<std::optional<HistoryReadResponse>, NavigationError>;
  // Wraps a plain Error as a message-kind NavigationError.
  auto fail_with = [](Error error) { return Out(Unexpected(NavigationError(std::move(error)))); };
  auto parsed = Address::parse(request.path);
  if (!parsed) co_return fail_with(std::move(parsed).error());
  const Address& address = *parsed;
  auto found = co_await find(store.quickwit(), store.user_id(), address);
  if (!found) co_return fail_with(std::move(found).error());
  if (!found->has_value()) co_return std::optional<HistoryReadResponse>();
  const QuickwitDocument& document = **found;
  // Computed once and passed to every page built below.
  const std::string binding = read_binding(store.user_id(), request);

  auto respond = [](auto page) -> Out {
    if (!page) return Out(Unexpected(NavigationError(std::move(page).error())));
    return std::optional<HistoryReadResponse>(std::move(page).value());
  };
  // #/raw is answered before the size limit and the re-read below, so it works at any record size.
  if (address.pointer == "/raw") co_return respond(co_await raw_page(store, document, request, binding));

  // Records over 16 MiB are not read here. The value view returns the indexed text, children lists
  // only #/raw, and context fails.
  if (record_length(document) > kMaxRecordBytes) {
    if (!address.pointer.empty()) co_return fail_with(Error(kTooLargeForStructure));
    switch (request.view) {
      case HistoryView::value:
        co_return respond(value_page(string_value(document.text), request, binding));
      case HistoryView::children: {
        HistoryReadResponse response;
        response.children.emplace().push_back(common_api::HistoryChild{address.base() + "#/raw", "string"});
        co_return std::optional<HistoryReadResponse>(std::move(response));
      }
      case HistoryView::context:
        co_return fail_with(Error("record is too large for context parsing; read its #/raw path"));
    }
  }

  auto bytes = co_await record(store, document);
  if (!bytes) co_return Out(Unexpected(std::move(bytes).error()));
  // Validation runs for every view past this point, context included.
  if (auto valid = validate_record(store.user_id(), address.source, document, *bytes); !valid) {
    co_return fail_with(valid.error());
  }
  if (request.view == HistoryView::context) {
    co_return respond(co_await context(store, address, document, request, binding));
  }
  // before and after apply only to context, so the other views refuse them.
  if (request.before || request.after) co_return fail_with(Error("before/after require view=context"));
  auto tree = root(document, *bytes);
  if (!tree) co_return fail_with(std::move(tree).error());
  // A value read of the root returns the indexed text rather than the whole tree. Otherwise the
  // pointer is resolved within the tree.
  const json::Value* value = address.pointer.empty() && request.view == HistoryView::value
                                 ? tree->find("text")
                                 : resolve_pointer(*tree, address.pointer);
  if (value == nullptr) {
    co_return fail_with(Error(
        "path does not exist; inspect view=children, or read /tool/output/text for unstructured output"));
  }
  co_return respond(value_page(*value, request, binding));
}

}  // namespace norvane::search::navigation
