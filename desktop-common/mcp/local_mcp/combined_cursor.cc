#include "desktop-common/mcp/local_mcp/combined_cursor.h"

#include "common/blake3_hasher.h"
#include "common/codec/codec.h"
#include "common/json/reader.h"
#include "common/json/writer.h"

namespace norvane::desktop::local_mcp {

namespace json = common::json;

std::string search_request_binding(common_api::HistorySearchRequest request) {
  request.cursor.reset();
  return common::blake3_hex(json::to_string(common::codec::write(request)));
}

Result<CombinedCursor, std::string> CombinedCursor::for_request(const common_api::HistorySearchRequest& request,
                                                                const std::optional<std::string>& cursor_text) {
  std::string binding = search_request_binding(request);
  if (!cursor_text) return CombinedCursor{std::move(binding), std::nullopt, std::nullopt, false, false};
  if (cursor_text->size() > kMaxCombinedCursorBytes) return Unexpected(std::string("invalid cursor"));
  auto value = json::read(*cursor_text, json::kOwnRecord);
  if (!value) return Unexpected("Invalid cursor: " + value.error().message());
  auto cursor = common::codec::read<CombinedCursor>(*value);
  if (!cursor) return Unexpected("Invalid cursor: " + cursor.error().message());
  if (cursor->binding != binding) return Unexpected(std::string("cursor belongs to a different search"));
  return std::move(cursor).value();
}

std::string CombinedCursor::text() const { return json::to_string(common::codec::write(*this)); }

}  // namespace norvane::desktop::local_mcp
