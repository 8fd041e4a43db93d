// Chats of both agents, parsed from files, made into documents and indexed through the REST API
// of the stand-in search engine; then every message is searched for.

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/uuid/string_generator.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "async/tests/loop.h"
#include "common/blake3_hasher.h"
#include "common/parser/chat_parser.h"
#include "common/tests/temporary_directory.h"
#include "search/index_config.h"
#include "search/prepared_document.h"
#include "search/revision_indexing.h"
#include "search/tests/fake_http_server.h"
#include "search/tests/stand_in_engine.h"

namespace norvane::search {
namespace {

namespace fs = std::filesystem;
using common::parser::SourceKind;

// A fixed owner keeps the index id and documents the same on every run.
const boost::uuids::uuid kOwner = boost::uuids::string_generator()("6b1f0c2e-8d4a-4e37-9b55-0c9a7d3e2f11");

// Every message carries words of its own ("marker" and a number), so a phrase query finds it alone.
struct ChatWriter {
  // Counts up across every chat one writer produces, so no two messages share a marker.
  std::uint64_t next_marker = 0;

  // Emits `count` groups of " markerN shared words"; starting at 0, words(2) gives " marker0
  // shared words marker1 shared words".
  std::string words(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += " marker" + std::to_string(next_marker++) + " shared words";
    return text;
  }

  // A session_meta line with id 0199-<chat>, then six messages alternating user input_text and
  // assistant output_text.
  std::string codex_chat(int chat) {
    const std::string id = "0199-" + std::to_string(chat);
    std::string file =
        R"({"timestamp":"2026-03-01T09:00:00.000Z","type":"session_meta","payload":{"id":")" + id +
        R"(","session_id":")" + id +
        R"(","timestamp":"2026-03-01T09:00:00.000Z","cwd":"/home/dev/app","originator":"o","cli_version":"0.60.0",)"
        R"("source":"cli","model_provider":"openai","base_instructions":null,"history_mode":"full",)"
        R"("git":{"repository_url":"git@github.com:norvane/app)" + std::to_string(chat) + R"(.git"}}})" "\n";
    for (int m = 0; m < 6; ++m) {
      const char* role = m % 2 == 0 ? "user" : "assistant";
      const char* part = m % 2 == 0 ? "input_text" : "output_text";
      // Message 3 ends in CRLF rather than LF, so a carriage return at a line end is exercised.
      file += R"({"timestamp":"2026-03-01T09:00:0)" + std::to_string(m) +
              R"(.000Z","type":"response_item","payload":{"type":"message","id":"m)" + std::to_string(m) +
              R"(","role":")" + role + R"(","content":[{"type":")" + part + R"(","text":"codex)" + words(2) +
              R"("}]}})" + (m == 3 ? "\r\n" : "\n");
    }
    return file;
  }

  // Five user lines with uuids u<chat>-<m>; in a long chat, message 2 has 70,000 z characters
  // between two markers.
  std::string claude_code_chat(int chat, bool long_message) {
    std::string file;
    for (int m = 0; m < 5; ++m) {
      std::string text = "claude" + words(1);
      // Over one document's worth of text: the message is indexed as chunks, each found alone.
      if (long_message && m == 2) text += std::string(70'000, 'z') + words(1);
      file += R"({"parentUuid":null,"isSidechain":false,"uuid":"u)" + std::to_string(chat) + "-" + std::to_string(m) +
              R"(","timestamp":"2026-03-04T05:06:0)" + std::to_string(m) +
              R"(.890Z","userType":"external","entrypoint":"cli","cwd":"/a","sessionId":"s)" + std::to_string(chat) +
              R"(","version":"2.1.3","gitBranch":"main","type":"user","message":{"role":"user","content":")" + text +
              R"("}})" "\n";
    }
    return file;
  }
};

struct ChatFile {
  fs::path path;
  SourceKind source;
};

// Parses a chat file as it is read, in pieces, and turns it into documents.
std::vector<PreparedDocument> prepare_file(const ChatFile& file) {
  // Search mode, as indexing uses it; the hasher sees the same pieces, so the hash covers every
  // pushed byte.
  common::parser::ChatParser parser(file.source, common::parser::ParseMode::search);
  common::Blake3Hasher hasher;
  std::ifstream in(file.path, std::ios::binary);
  // The 70,000-character line spans many 4,096-byte reads, so lines reach the parser in parts.
  std::string chunk(4096, '\0');
  // A short last read still runs the body, because gcount stays positive when read fails at end of
  // file.
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    const std::string_view piece(chunk.data(), static_cast<std::size_t>(in.gcount()));
    hasher.update(piece);
    auto pushed = parser.push(piece);
    // EXPECT rather than ASSERT, because this helper returns a value.
    EXPECT_TRUE(pushed.ok()) << file.path << ": " << pushed.error().message();
  }
  auto chat = parser.finish();
  EXPECT_TRUE(chat.ok()) << file.path << ": " << chat.error().message();
  const std::string hash = hasher.hex_digest();
  // Key and revision come from the content hash, so the second pass prepares the same key from the
  // same file.
  auto documents = prepare_parsed_revision(kOwner, file.source, "guest/" + hash + ".jsonl", hash,
                                           std::move(chat).value());
  EXPECT_TRUE(documents.ok()) << file.path << ": " << documents.error().display();
  return std::move(documents).value();
}

class IndexingEndToEndTest : public ::testing::Test {
 protected:
  // Each test gets a fresh directory, engine and index, with the heap taken from the client's own
  // setting.
  void SetUp() override {
    fs::create_directories(root_ / "chats");
    engine_ = std::make_unique<testing::StandInEngine>(root_ / "quickwit");
    client_ = QuickwitClient::new_local(engine_->url()).value();
    auto config = local_index_config(root_ / "search", kOwner, client_->index_heap_bytes()).value();
    auto created = loop_.block_on(client_->ensure_index(config));
    ASSERT_TRUE(created.ok()) << created.error().message();
  }

  // Releases the engine in TearDown, before the fixture's members are destroyed.
  void TearDown() override { engine_.reset(); }

  std::vector<ChatFile> write_chats() {
    ChatWriter writer;
    std::vector<ChatFile> files;
    // Four chats of each agent, written alternately; only claude-1 holds the long message.
    for (int chat = 0; chat < 4; ++chat) {
      files.push_back({root_ / "chats" / ("codex-" + std::to_string(chat) + ".jsonl"), SourceKind::codex});
      std::ofstream(files.back().path, std::ios::binary) << writer.codex_chat(chat);
      files.push_back({root_ / "chats" / ("claude-" + std::to_string(chat) + ".jsonl"), SourceKind::claude_code});
      std::ofstream(files.back().path, std::ios::binary) << writer.claude_code_chat(chat, chat == 1);
    }
    return files;
  }

  norvane::testing::TemporaryDirectory scratch_{"indexing-end-to-end"};
  fs::path root_ = scratch_.path();
  async::testing::Loop loop_;
  std::unique_ptr<testing::StandInEngine> engine_;
  std::optional<QuickwitClient> client_;
};

TEST_F(IndexingEndToEndTest, EveryMessageIsFoundAndIndexingAgainSendsNothing) {
  const std::vector<ChatFile> files = write_chats();
  std::map<std::string, QuickwitDocument> by_marker;
  std::uint64_t documents = 0;
  for (const ChatFile& file : files) {
    std::vector<PreparedDocument> prepared = prepare_file(file);
    ASSERT_FALSE(prepared.empty()) << file.path;
    documents += prepared.size();
    // Every marker must appear in exactly one document across all files, which the emplace below
    // enforces; each search later expects a single hit.
    static const std::regex kMarker("marker[0-9]+");
    for (const PreparedDocument& p : prepared) {
      const std::string& text = p.document.text;
      for (auto it = std::sregex_iterator(text.begin(), text.end(), kMarker); it != std::sregex_iterator(); ++it) {
        ASSERT_TRUE(by_marker.emplace(it->str(), p.document).second) << it->str();
      }
    }
    auto report = loop_.block_on(index_prepared_revision(*client_, kOwner, std::move(prepared), 4));
    ASSERT_TRUE(report.ok()) << report.error().message();
    // The index is fresh, so no document of any file is already present.
    EXPECT_EQ(report->existing_documents, 0u) << file.path;
  }
  // 4 Codex chats of 6 messages, 4 Claude Code chats of 5, one message of which is two chunks.
  EXPECT_EQ(documents, 4u * 6 + 4u * 5 + 1);

  const std::string index_id = user_index_id(kOwner);
  for (const auto& [marker, document] : by_marker) {
    auto found = loop_.block_on(client_->search_if_index_exists(index_id, "text:\"" + marker + "\"", 10, 0));
    ASSERT_TRUE(found.ok()) << found.error().message();
    ASSERT_TRUE(found->has_value());
    // The long message is split into chunks, each holding one of its markers, so every marker
    // still finds one document.
    ASSERT_EQ((*found)->hits.size(), 1u) << marker;
    // The hit must equal the document as prepared, so the index returns each field as sent.
    EXPECT_EQ((*found)->hits[0], document) << marker;
  }

  // Files are prepared again from scratch; the same bytes yield the same documents, so nothing new
  // is sent.
  for (const ChatFile& file : files) {
    auto report = loop_.block_on(index_prepared_revision(*client_, kOwner, prepare_file(file), 4));
    ASSERT_TRUE(report.ok()) << report.error().message();
    EXPECT_EQ(report->new_documents, 0u) << file.path;
  }
  // A match-all query; num_hits must still equal the first pass's count, so the second pass added
  // no duplicates.
  auto all = loop_.block_on(client_->search_if_index_exists(index_id, "*", 0, 0));
  ASSERT_TRUE(all.ok());
  EXPECT_EQ((*all)->num_hits, documents);
}

}  // namespace
}  // namespace norvane::search
