#pragma once

// Reading a chat file for indexing (hash, parse, documents), apart from the indexing call, so the
// next chat can be read while the engine ingests the previous one.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common-api/uuid.h"
#include "common/parser/agent_chat.h"
#include "common/result.h"
#include "desktop-common/model/file_observation.h"
#include "desktop-common/model/local_trace.h"
#include "search/planned_revision.h"
#include "search/prepared_document.h"

namespace norvane::desktop {

// One read of a chat file: every byte hashed, parsed until the first parse error, between two
// observations of the file.
struct ChatRevision {
  FileObservation before;
  FileObservation after;
  std::uint64_t bytes = 0;
  std::string hash;  // BLAKE3 of the bytes read, 64 lowercase hex digits
  Result<common::parser::ParsedChat> chat;

  // The file changed while it was read: what was read is no revision of it.
  bool changing() const { return before != after || bytes != before.size; }
};

// Reads `trace`'s file in 8 KiB reads. Failures to observe, open or read the file are errors; a
// parse error, such as a line over `kMaxLineBytes`, is kept in `chat`. A last line without LF that
// does not parse yet is being written: the complete lines make the chat, and the file, changed
// once the line is whole, is read again then. A stop abandons the read at the next chunk with an error.
Result<ChatRevision> read_chat_revision(const LocalTrace& trace, std::stop_token stop = {});

// The documents of a revision in `owner`'s index, or why there are none (its parse error). Takes
// the parsed chat out of `revision`.
Result<std::vector<search::PreparedDocument>> revision_documents(const common_api::Uuid& owner,
                                                                 const LocalTrace& trace, ChatRevision& revision);

// The same documents planned for sending (see search/planned_revision.h).
Result<search::PlannedRevision> revision_plan(const common_api::Uuid& owner, const LocalTrace& trace,
                                              ChatRevision& revision);

// A chat read, and its documents prepared, before the indexing call that needs them. The call
// uses it in place of reading the file when it was made for the same chat and owner.
struct PreparedChat {
  LocalTrace trace;
  common_api::Uuid owner;
  Result<ChatRevision> read;
  // The documents, already planned for sending. Left empty when the read failed, the file was
  // changing, or its content was the one already indexed (the call then needs no documents,
  // unless the catalog changed meanwhile).
  std::optional<Result<search::PlannedRevision>> documents;

  bool is_for(const LocalTrace& chat, const common_api::Uuid& for_owner) const {
    return owner == for_owner && trace.path == chat.path && trace.source == chat.source &&
           trace.chat_id == chat.chat_id;
  }
};

// Reads `trace` and prepares its documents for `owner`, unless its content hash is `indexed_hash`.
PreparedChat prepare_chat(LocalTrace trace, common_api::Uuid owner, std::optional<std::string> indexed_hash,
                          std::stop_token stop = {});

}  // namespace norvane::desktop
