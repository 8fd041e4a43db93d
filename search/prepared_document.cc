/*
 * Turns one parsed chat revision into documents ready for ingestion, and gives the plan hash and
 * resume check that let an interrupted ingest go on. `prepare_parsed_revision` first checks that a
 * content-addressed object key names the given digest, then calls `prepare_documents`, which reads
 * the chat's project and lineage and copies them into every normalized message's document.
 * `document_plan_hash` and `document_plan_hash_of_json` hash a document list in order.
 * `valid_resume_position` accepts a saved position only when its plan hash matches and the
 * document before it still has the saved message id.
 */
#include "search/prepared_document.h"

#include <array>
#include <span>
#include <unordered_set>
#include <utility>

#include "common/blake3_hasher.h"
#include "search/normalized_message.h"

namespace norvane::search {

namespace {

constexpr std::string_view kMessageKind = "message";
constexpr std::string_view kJsonlSuffix = ".jsonl";
constexpr std::size_t kContentHashDigits = 64;

// Accepts only '0'-'9' and 'a'-'f', so a name with uppercase hex does not count as
// content-addressed; an empty view passes.
bool is_lower_hex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The digest a content-addressed revision's name carries ("{64 hex}.jsonl"), if it is one.
std::optional<std::string_view> addressed_digest(std::string_view raw_object_key) {
  // Only the part after the last slash is checked. For example, "chats/<64 lowercase hex>.jsonl"
  // is 70 characters ending in ".jsonl", so its first 64 characters are returned; "chats/x.jsonl"
  // gives nothing.
  auto slash = raw_object_key.rfind('/');
  std::string_view name = slash == std::string_view::npos ? raw_object_key : raw_object_key.substr(slash + 1);
  if (name.size() != kContentHashDigits + kJsonlSuffix.size() || !name.ends_with(kJsonlSuffix)) return std::nullopt;
  std::string_view digest = name.substr(0, kContentHashDigits);
  if (!is_lower_hex(digest)) return std::nullopt;
  return digest;
}

}  // namespace

std::string SourceFailure::debug() const {
  return std::string("SourceFailure { parse_failed: ") + (parse_failed ? "true" : "false") + ", kind: \"" + kind +
         "\", error: \"" + error + "\" }";
}

Result<std::vector<PreparedDocument>> prepare_documents(const boost::uuids::uuid& owner,
                                                        common::parser::SourceKind source,
                                                        std::string_view raw_object_key,
                                                        common::parser::ParsedChat chat) {
  // The project and lineage are read before `chat` is moved into `normalize_messages`, which
  // consumes it; this order is required.
  auto project = recorded_project_id(chat);
  if (!project) return Unexpected(std::move(project).error());
  common::parser::ChatLineage lineage = chat.lineage();
  auto messages = normalize_messages(owner, source, std::move(chat));
  if (!messages) return Unexpected(std::move(messages).error());

  // The project id is formatted once, then copied into each document.
  std::optional<std::string> project_text;
  if (*project) project_text = (*project)->str();
  std::vector<PreparedDocument> documents;
  documents.reserve(messages->size());
  // Each message's strings are moved out, so `messages` is left hollow as the loop goes.
  for (NormalizedMessage& message : *messages) {
    PreparedDocument prepared;
    prepared.source_id = std::move(message.source_id);
    prepared.record_hash = std::move(message.record_hash);
    QuickwitDocument& document = prepared.document;
    document.project_id = project_text;
    document.message_id = std::move(message.message_id);
    document.text = std::move(message.text);
    document.timestamp = message.timestamp;
    document.kind = kMessageKind;
    document.role = std::move(message.role);
    document.raw_object_key = raw_object_key;
    document.raw_byte_start = message.raw_byte_start;
    document.raw_byte_end = message.raw_byte_end;
    document.parent_chat_id = lineage.parent_thread_id;
    document.agent_path = lineage.agent_path;
    document.agent_nickname = lineage.agent_nickname;
    documents.push_back(std::move(prepared));
  }
  return documents;
}

Result<std::vector<PreparedDocument>, SourceFailure> prepare_parsed_revision(const boost::uuids::uuid& owner,
                                                                             common::parser::SourceKind source,
                                                                             std::string_view raw_object_key,
                                                                             std::string_view content_hash,
                                                                             common::parser::ParsedChat chat) {
  // A key not in the addressed form is never checked against `content_hash`, whatever that holds.
  if (auto digest = addressed_digest(raw_object_key)) {
    // The size test comes before the comparison, and the comparison is exact, so an uppercase
    // `content_hash` never matches the lowercase digest.
    if (content_hash.size() != kContentHashDigits || content_hash != *digest) {
      return Unexpected(SourceFailure{false, "content_hash_mismatch",
                                      "content-addressed revision does not match its BLAKE3 digest"});
    }
  }
  auto documents = prepare_documents(owner, source, raw_object_key, std::move(chat));
  // A conversion error keeps its message but loses its type; `parse_failed` stays false for both
  // kinds of failure.
  if (!documents) return Unexpected(SourceFailure{false, "conversion_failed", documents.error().message()});
  return std::move(documents).value();
}

// Each document is written as JSON without a line feed, matching the lines `plan_revision` hashes
// once it strips their line feeds.
std::string document_plan_hash(const std::vector<PreparedDocument>& documents) {
  std::vector<std::string> documents_json;
  documents_json.reserve(documents.size());
  for (const PreparedDocument& prepared : documents) documents_json.push_back(quickwit_document_json(prepared.document));
  const std::vector<std::string_view> views(documents_json.begin(), documents_json.end());
  return document_plan_hash_of_json(views);
}

std::string document_plan_hash_of_json(std::span<const std::string_view> documents_json) {
  common::Blake3Hasher hasher;
  // The count, then each length before its bytes, keeps lists such as ["ab","c"] and ["a","bc"]
  // from hashing alike.
  hasher.update_u64_be(documents_json.size());
  for (std::string_view json : documents_json) {
    hasher.update_u64_be(json.size());
    hasher.update(json);
  }
  return hasher.hex_digest();
}

namespace {

// `next_document` counts the documents already done, so it must be in 1..count. For example, with
// 5 documents and a saved next of 3, the id at index 2 must equal `last_message_id` and 3 is
// returned; a next of 5 means every document was done, and 0 is never a resume position.
template <typename IdAt>
std::optional<std::uint64_t> resume_position_in(const std::optional<ResumePosition>& saved, std::string_view plan_hash,
                                                std::size_t count, IdAt id_at) {
  if (!saved || saved->plan_hash != plan_hash) return std::nullopt;
  std::uint64_t next = saved->next_document;
  if (next < 1 || next > count) return std::nullopt;
  if (id_at(next - 1) != saved->last_message_id) return std::nullopt;
  return next;
}

}  // namespace

std::optional<std::uint64_t> valid_resume_position(const std::optional<ResumePosition>& saved,
                                                   std::string_view plan_hash,
                                                   const std::vector<PreparedDocument>& documents) {
  // The list is checked through the document's message id.
  return resume_position_in(saved, plan_hash, documents.size(),
                            [&](std::size_t i) -> const std::string& { return documents[i].document.message_id; });
}

std::optional<std::uint64_t> valid_resume_position(const std::optional<ResumePosition>& saved,
                                                   std::string_view plan_hash,
                                                   std::span<const std::string> message_ids) {
  // The same check on ids only, as a `PlannedRevision` holds them.
  return resume_position_in(saved, plan_hash, message_ids.size(),
                            [&](std::size_t i) -> const std::string& { return message_ids[i]; });
}

}  // namespace norvane::search
