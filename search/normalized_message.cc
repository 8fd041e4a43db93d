#include "search/normalized_message.h"

#include <array>
#include <string_view>
#include <utility>

#include "common/blake3_hasher.h"
#include "common/unicode.h"

namespace norvane::search {

namespace {

constexpr std::string_view kMessageIdTag = "norvane-message-id-v1";
constexpr std::string_view kChunkIdTag = "norvane-message-chunk-v1";
constexpr std::string_view kMessageIdPrefix = "msg_";

std::string prefixed_digest(const common::Blake3Hasher& hasher) {
  std::string id(kMessageIdPrefix);
  common::append_hex(id, hasher.finalize());
  return id;
}

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::string message_id(const boost::uuids::uuid& owner, common::parser::SourceKind source,
                       std::string_view source_id, std::string_view record_hash) {
  common::Blake3Hasher hasher;
  hasher.update(kMessageIdTag);
  hasher.update(owner.data, owner.size());
  hasher.update(common::parser::to_string(source));
  hasher.update_u64_be(source_id.size());
  hasher.update(source_id);
  hasher.update(record_hash);
  return prefixed_digest(hasher);
}

std::string chunk_id(std::string_view message_id, std::uint64_t chunk_index) {
  common::Blake3Hasher hasher;
  hasher.update(kChunkIdTag);
  hasher.update(message_id);
  hasher.update_u64_be(chunk_index);
  return prefixed_digest(hasher);
}

NormalizedMessage normalize(const boost::uuids::uuid& owner, common::parser::SourceKind source,
                            common::parser::ParsedMessage message) {
  NormalizedMessage out;
  out.message_id = search::message_id(owner, source, message.id, message.content_hash);
  out.source_id = std::move(message.id);
  out.record_hash = std::move(message.content_hash);
  out.text = std::move(message.text);
  out.role = std::move(message.role);
  out.timestamp = message.timestamp_ms;
  out.raw_byte_start = message.byte_start;
  out.raw_byte_end = message.byte_end;
  return out;
}

std::vector<NormalizedMessage> chunk_normalized_message(NormalizedMessage message) {
  std::vector<NormalizedMessage> chunks;
  const std::string& text = message.text;
  const std::size_t length = text.size();
  if (length == 0) return chunks;
  if (length <= kMessageChunkBytes) {
    chunks.push_back(std::move(message));
    return chunks;
  }
  std::vector<std::pair<std::size_t, std::size_t>> windows;
  std::size_t start = 0;
  while (true) {
    std::size_t end = std::min(length, start + kMessageChunkBytes);
    if (end == length) {
      windows.emplace_back(start, end);
      break;
    }
    // A window of 65,536 bytes always holds a whole character, so this stays above `start`.
    while (is_continuation(text[end])) --end;
    std::string_view window(text.data() + start, end - start);
    std::size_t newline = window.rfind('\n');
    if (newline != std::string_view::npos && newline > 0) end = start + newline + 1;
    windows.emplace_back(start, end);
    start = end;
  }
  chunks.reserve(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) {
    NormalizedMessage chunk;
    chunk.message_id = chunk_id(message.message_id, i);
    chunk.source_id = message.source_id;
    chunk.record_hash = message.record_hash;
    chunk.text = text.substr(windows[i].first, windows[i].second - windows[i].first);
    chunk.role = message.role;
    chunk.timestamp = message.timestamp;
    chunk.raw_byte_start = message.raw_byte_start;
    chunk.raw_byte_end = message.raw_byte_end;
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

Result<std::vector<NormalizedMessage>> normalize_messages(const boost::uuids::uuid& owner,
                                                          common::parser::SourceKind source,
                                                          common::parser::ParsedChat chat) {
  if (chat.source() != source) return fail("parsed chat source does not match requested source");
  auto parsed = chat.into_search_messages();
  if (!parsed) return Unexpected(std::move(parsed).error());
  std::vector<NormalizedMessage> out;
  out.reserve(parsed->size());
  for (auto& message : *parsed) {
    auto chunks = chunk_normalized_message(normalize(owner, source, std::move(message)));
    for (auto& chunk : chunks) out.push_back(std::move(chunk));
  }
  return out;
}

Result<std::optional<common_api::ProjectId>> recorded_project_id(const common::parser::ParsedChat& chat) {
  std::optional<common_api::ProjectId> kept;
  const auto* records = chat.codex();
  if (records == nullptr) return kept;
  for (const auto& located : *records) {
    auto view = common::parser::CodexFormat::view(located.record);
    const auto* meta = view.session_meta();
    if (meta == nullptr || !meta->repository_url) continue;
    std::string_view url = *meta->repository_url;
    if (common::is_blank(url)) continue;
    auto id = common_api::project_id_from_remote(url);
    if (!id) return fail(std::string(id.error().message()));
    if (!kept) kept = std::move(id).value();
    else if (kept->str() != id->str()) return fail("chat contains conflicting repository identities");
  }
  return kept;
}

}  // namespace norvane::search
