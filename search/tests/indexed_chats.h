#pragma once

// Chat files indexed through the real pipeline (search-mode parse, documents, ingest) into a
// search engine, each saved under a revision key of the user as the local index names them.

#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/parser/chat_parser.h"
#include "search/prepared_document.h"
#include "search/revision_indexing.h"

namespace norvane::search::testing {

struct IndexedChat {
  std::string raw_object_key;
  std::filesystem::path file;
  std::vector<QuickwitDocument> documents;
};

// The revision key of a chat: "{user}/sources/{source}/chats/{chat id}/{revision}.jsonl".
inline std::string revision_key(const boost::uuids::uuid& user, common::parser::SourceKind source,
                                const std::string& chat_id, const std::string& revision = "rev1") {
  return boost::uuids::to_string(user) + "/sources/" + std::string(common::parser::to_string(source)) + "/chats/" +
         chat_id + "/" + revision + ".jsonl";
}

// Parses `file` in pieces as indexing reads it and sends its documents to the user's index, run
// on `loop` (an async::testing::Loop).
template <typename Loop>
IndexedChat index_chat_file(Loop& loop, const QuickwitClient& client,
                                   const boost::uuids::uuid& user, common::parser::SourceKind source,
                                   const std::string& chat_id, const std::filesystem::path& file) {
  common::parser::ChatParser parser(source, common::parser::ParseMode::search);
  std::ifstream in(file, std::ios::binary);
  std::string piece(1 << 20, '\0');
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
    auto pushed = parser.push(std::string_view(piece.data(), static_cast<std::size_t>(in.gcount())));
    if (!pushed) throw std::runtime_error(pushed.error().message());
  }
  auto chat = parser.finish();
  if (!chat) throw std::runtime_error(chat.error().message());
  IndexedChat indexed{revision_key(user, source, chat_id), file, {}};
  auto prepared = prepare_documents(user, source, indexed.raw_object_key, std::move(chat).value());
  if (!prepared) throw std::runtime_error(prepared.error().chain());
  for (const auto& document : *prepared) indexed.documents.push_back(document.document);
  auto report = loop.block_on(index_prepared_revision(client, user, std::move(prepared).value(), 1));
  if (!report) throw std::runtime_error(report.error().chain());
  return indexed;
}

}  // namespace norvane::search::testing
