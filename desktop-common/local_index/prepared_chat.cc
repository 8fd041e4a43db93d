/*
 * Reads a chat file once, hashing and parsing it in the same pass, and turns the parsed revision
 * into planned search documents. read_chat_revision yields a ChatRevision between two observations
 * of the file. revision_documents moves the parsed chat out of that revision into documents keyed
 * by owner, source, chat id and hash, and revision_plan plans them for sending. prepare_chat
 * chains these steps and stops before the documents when the read failed, the file changed, the
 * hash matches the indexed one, or a stop came.
 */
#include "desktop-common/local_index/prepared_chat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "async/read_chunks.h"
#include "async/unique_fd.h"
#include "common/blake3_hasher.h"
#include "common/parser/chat_parser.h"
#include "common/regular_file.h"
#include "desktop-common/desktop_error.h"
#include "desktop-common/local_index/local_index.h"
#include "search/navigation/address.h"

namespace norvane::desktop {

namespace {

// Wraps an errno value from the chunked read as a local-file error that names the path.
Error local_file(const std::filesystem::path& path, int error) {
  return DesktopError::local_file(path, std::error_code(error, std::generic_category())).to_error();
}

}  // namespace

Result<ChatRevision> read_chat_revision(const LocalTrace& trace, std::stop_token stop) {
  // Taken before opening, so a change during the read shows as a mismatch with the observation
  // taken after it.
  auto before = FileObservation::from_path(trace.path);
  if (!before) return Unexpected(before.error().to_error());
  // A chat swapped for a FIFO since it was listed would hold the pass for ever (see regular_file.h).
  auto opened = open_regular_file(trace.path);
  if (!opened) return Unexpected(DesktopError::local_file(trace.path, opened.error()).to_error());
  async::UniqueFd fd(*opened);
  common::Blake3Hasher hasher;
  // Kept in an optional so it can be discarded at the first parse error, while the remaining
  // chunks are still hashed and counted.
  std::optional<common::parser::ChatParser> parser(std::in_place, trace.source, common::parser::ParseMode::search);
  std::optional<Error> parse_error;
  std::uint64_t bytes = 0;
  char buffer[8192];
  const int error = async::read_chunks(fd.get(), buffer, [&](std::string_view chunk) {
    // Returning false ends read_chunks early; the stop check after the read turns that into an
    // error.
    if (stop.stop_requested()) return false;
    hasher.update(chunk);
    bytes += chunk.size();
    if (parser) {
      if (auto pushed = parser->push(chunk); !pushed) {
        parse_error = Error(pushed.error().message());
        parser.reset();
      }
    }
    return true;
  });
  // Checked before the read error, so a stop is reported as such whatever read_chunks returned.
  if (stop.stop_requested()) return Unexpected(Error("chat read stopped"));
  if (error != 0) return Unexpected(local_file(trace.path, error));
  auto after = FileObservation::from_path(trace.path);
  if (!after) return Unexpected(after.error().to_error());
  // The chat starts as an error placeholder and is set below. A kept parse error wins; otherwise
  // the parser is finished, which yields the chat or its finishing error.
  ChatRevision read{*before, *after, bytes, hasher.hex_digest(), Unexpected(Error())};
  if (parse_error) {
    read.chat = Unexpected(*parse_error);
  } else if (auto chat = parser->finish_written(); chat) {
    read.chat = std::move(chat).value();
  } else {
    read.chat = Unexpected(Error(chat.error().message()));
  }
  return read;
}

Result<std::vector<search::PreparedDocument>> revision_documents(const common_api::Uuid& owner,
                                                                 const LocalTrace& trace, ChatRevision& revision) {
  if (!revision.chat) return Unexpected(revision.chat.error());
  const std::string key =
      search::navigation::chat_key_prefix(to_boost_uuid(owner), trace.source, trace.chat_id) + revision.hash + ".jsonl";
  auto documents = search::prepare_parsed_revision(to_boost_uuid(owner), trace.source, key, revision.hash,
                                                   std::move(revision.chat).value());
  // The chat has been moved out. Marking it makes a second call on the same revision fail instead
  // of using a moved-from chat.
  revision.chat = Unexpected(Error("chat already prepared"));
  if (!documents) return Unexpected(documents.error().to_error());
  return std::move(documents).value();
}

Result<search::PlannedRevision> revision_plan(const common_api::Uuid& owner, const LocalTrace& trace,
                                              ChatRevision& revision) {
  auto documents = revision_documents(owner, trace, revision);
  if (!documents) return Unexpected(std::move(documents).error());
  return search::plan_revision(std::move(documents).value());
}

PreparedChat prepare_chat(LocalTrace trace, common_api::Uuid owner, std::optional<std::string> indexed_hash,
                          std::stop_token stop) {
  PreparedChat prepared{std::move(trace), owner, Unexpected(Error()), std::nullopt};
  prepared.read = read_chat_revision(prepared.trace, stop);
  // With no indexed hash the comparison is false, so the documents are always prepared. A failed
  // or changing read, or a matching hash, returns the read alone with documents left empty.
  if (!prepared.read || prepared.read->changing() || prepared.read->hash == indexed_hash) return prepared;
  // A stop that lands after a complete read still skips preparing documents.
  if (stop.stop_requested()) return prepared;
  prepared.documents = revision_plan(prepared.owner, prepared.trace, *prepared.read);
  return prepared;
}

}  // namespace norvane::desktop
