/*
 * Gives each navigation test its own scratch directory, an in-process engine inside it, a local
 * client with an index created for one fixed user, and a file transcript store resolving raw
 * object keys to files. The free helpers build JSONL lines in the two agent formats. add_chat
 * writes those bytes to a numbered file, indexes them and registers the file with the store under
 * the chat's key. Async work runs on loop_ through block_on, and run() lets test bodies wait on
 * tasks synchronously.
 */
#pragma once

// Chats of both agents written to files and indexed into the in-process stand-in engine, with a
// file transcript store over them: the setting of the navigation tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/thread_pool.hpp>
#include <boost/uuid/string_generator.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "async/tests/loop.h"
#include "common/tests/temporary_directory.h"
#include "search/index_config.h"
#include "search/quickwit_client.h"
#include "search/tests/file_transcript_store.h"
#include "search/tests/indexed_chats.h"
#include "search/tests/stand_in_engine.h"

namespace norvane::search::testing {

inline const boost::uuids::uuid kNavigationUser =
    boost::uuids::string_generator()("6b1f0c2e-8d4a-4e37-9b55-0c9a7d3e2f11");

// One Codex response item line.
inline std::string codex_item(int second, const std::string& payload) {
  // Minute and second come from `second` modulo one hour; for example, 61 gives minute 01 and
  // second 01. Each item of a chat under an hour long therefore gets a distinct, ordered time. The
  // fixed-width text fits easily in 32 bytes.
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "2026-03-01T09:%02d:%02d.000Z", second / 60 % 60, second % 60);
  // The payload is spliced in raw, so it must already be valid JSON, and the line ends in a
  // newline as JSONL needs.
  return R"({"timestamp":")" + std::string(stamp) + R"(","type":"response_item","payload":)" + payload + "}\n";
}

// User text goes into an input_text part and any other role's text into output_text. n sets both
// the item id m<n> and the timestamp, so it should be unique within a chat.
inline std::string codex_message(int n, const std::string& role, const std::string& text) {
  const char* part = role == "user" ? "input_text" : "output_text";
  return codex_item(n, R"({"type":"message","id":"m)" + std::to_string(n) + R"(","role":")" + role +
                           R"(","content":[{"type":")" + part + R"(","text":")" + text + R"("}]})");
}

// Text is inserted without escaping, so callers pass JSON-safe text. Every user line shares the
// same timestamp and session fields.
inline std::string claude_user(const std::string& uuid, const std::string& text) {
  return R"({"parentUuid":null,"isSidechain":false,"uuid":")" + uuid +
         R"(","timestamp":"2026-03-04T05:06:07.890Z","userType":"external","entrypoint":"cli","cwd":"/a","sessionId":"s","version":"2.1.3","gitBranch":"main","type":"user","message":{"role":"user","content":")" +
         text + "\"}}\n";
}

// An assistant message whose line is large but whose indexed text is short: the bulk sits in a
// thinking block's signature, which search does not index.
inline std::string claude_assistant(const std::string& uuid, const std::string& text, std::size_t signature_bytes) {
  // The signature is signature_bytes copies of 'S'. For example, 1 << 20 makes each line a little
  // over 1 MiB.
  return R"({"parentUuid":null,"isSidechain":false,"uuid":")" + uuid +
         R"(","timestamp":"2026-03-04T05:06:08.000Z","userType":"external","entrypoint":"cli","cwd":"/a","sessionId":"s","version":"2.1.3","gitBranch":"main","type":"assistant","requestId":"r","message":{"model":"m","id":"msg_1","type":"message","role":"assistant","content":[{"type":"thinking","thinking":"t","signature":")" +
         std::string(signature_bytes, 'S') + R"("},{"type":"text","text":")" + text +
         R"("}],"stop_reason":"end_turn","stop_sequence":null,"stop_details":null,"usage":{"input_tokens":1,"cache_creation_input_tokens":0,"cache_read_input_tokens":0,"output_tokens":1,"server_tool_use":{"web_search_requests":0,"web_fetch_requests":0},"service_tier":"standard","cache_creation":{"ephemeral_1h_input_tokens":0,"ephemeral_5m_input_tokens":0},"inference_geo":null,"iterations":[],"speed":null},"diagnostics":null,"container":null,"context_management":{"applied_edits":[]}}})"
         "\n";
}

class NavigationFixture : public ::testing::Test {
 protected:
  // The order is fixed: the engine must exist before the client takes its URL, and the index must
  // be ensured before the store is built over the client. A failed index creation stops the test
  // through ASSERT before the store is made.
  void SetUp() override {
    std::filesystem::create_directories(root_ / "chats");
    engine_ = std::make_unique<StandInEngine>(root_ / "engine");
    client_ = QuickwitClient::new_local(engine_->url()).value();
    auto config = local_index_config(root_ / "search", kNavigationUser, client_->index_heap_bytes()).value();
    auto created = loop_.block_on(client_->ensure_index(config));
    ASSERT_TRUE(created.ok()) << created.error().chain();
    // Built last, from the user, the client and the one-thread pool.
    store_.emplace(kNavigationUser, *client_, pool_);
  }

  // Stops the engine explicitly in TearDown, before the store and client members are destroyed
  // with the fixture.
  void TearDown() override { engine_.reset(); }

  // Writes and indexes one chat; its revision becomes readable through the store.
  IndexedChat add_chat(common::parser::SourceKind source, const std::string& chat_id, const std::string& bytes) {
    // Files are named by a running counter, so two chats with the same chat_id still get separate
    // files.
    const auto file = root_ / "chats" / (std::to_string(next_file_++) + ".jsonl");
    // Binary mode writes the bytes unchanged, so the byte offsets recorded at indexing match the
    // file. The temporary stream is flushed and closed before indexing reads the file.
    std::ofstream(file, std::ios::binary) << bytes;
    IndexedChat chat = index_chat_file(loop_, *client_, kNavigationUser, source, chat_id, file);
    // Registered under the same raw object key the chat's documents carry, so a read of any
    // document's byte range resolves to this file.
    store_->add(chat.raw_object_key, file);
    return chat;
  }

  template <typename T>
  T run(boost::asio::awaitable<T> task) {
    return loop_.block_on(std::move(task));
  }

  // Declared before root_ because members initialise in declaration order and root_ takes this
  // directory's path.
  norvane::testing::TemporaryDirectory scratch_{"navigation"};
  std::filesystem::path root_ = scratch_.path();
  async::testing::Loop loop_;
  // The single worker thread handed to the store.
  boost::asio::thread_pool pool_{1};
  std::unique_ptr<StandInEngine> engine_;
  std::optional<QuickwitClient> client_;
  std::optional<FileTranscriptStore> store_;
  // Source of the numbered file names used by add_chat.
  int next_file_ = 0;
};

}  // namespace norvane::search::testing
