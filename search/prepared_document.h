#pragma once

#include <boost/uuid/uuid.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/parser/agent_chat.h"
#include "common/parser/source_kind.h"
#include "common/result.h"
#include "search/quickwit_document.h"

namespace norvane::search {

// One document ready for ingestion. The source id and record hash travel with it for the caller;
// they are not sent.
struct PreparedDocument {
  std::string source_id;
  std::string record_hash;
  QuickwitDocument document;

  friend bool operator==(const PreparedDocument&, const PreparedDocument&) = default;
};

// Where an interrupted ingest of the same document list may go on.
struct ResumePosition {
  std::string plan_hash;
  std::string last_message_id;  // of the document just before `next_document`
  std::uint64_t next_document = 0;

  friend bool operator==(const ResumePosition&, const ResumePosition&) = default;
};

// Why one chat revision could not become documents.
struct SourceFailure {
  bool parse_failed = false;
  std::string kind;  // "content_hash_mismatch", "conversion_failed"
  std::string error;

  std::string display() const { return "[" + kind + "] " + error; }
  std::string debug() const;
  // The general error whose message is the display text.
  Error to_error() const { return Error(display()); }

  friend bool operator==(const SourceFailure&, const SourceFailure&) = default;
};

// Documents of one parsed chat, in message order; every document carries the chat's project
// identity and lineage.
Result<std::vector<PreparedDocument>> prepare_documents(const boost::uuids::uuid& owner,
                                                        common::parser::SourceKind source,
                                                        std::string_view raw_object_key,
                                                        common::parser::ParsedChat chat);

// As `prepare_documents`, first checking that a content-addressed key names `content_hash`
// (64 lowercase hex digits).
Result<std::vector<PreparedDocument>, SourceFailure> prepare_parsed_revision(const boost::uuids::uuid& owner,
                                                              common::parser::SourceKind source,
                                                              std::string_view raw_object_key,
                                                              std::string_view content_hash,
                                                              common::parser::ParsedChat chat);

// BLAKE3 over the document count and each document's JSON with its length, as 64 hex digits.
std::string document_plan_hash(const std::vector<PreparedDocument>& documents);
// The same hash of the documents already written as JSON, in plan order.
std::string document_plan_hash_of_json(std::span<const std::string_view> documents_json);

// The index at which ingestion of `documents` may resume, when `saved` was made for exactly this
// plan.
std::optional<std::uint64_t> valid_resume_position(const std::optional<ResumePosition>& saved,
                                                   std::string_view plan_hash,
                                                   const std::vector<PreparedDocument>& documents);
// The same check against the plan's message ids, in plan order.
std::optional<std::uint64_t> valid_resume_position(const std::optional<ResumePosition>& saved,
                                                   std::string_view plan_hash,
                                                   std::span<const std::string> message_ids);

}  // namespace norvane::search
