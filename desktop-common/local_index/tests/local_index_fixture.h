/*
 * Builds test chat files for two agents as JSON lines, plus a gtest fixture that owns a temporary
 * directory, a search engine rooted in it, an async loop and a LocalIndex whose owner is the
 * default Uuid. A test writes a chat with write_chat, which puts the file under home() and returns
 * a LocalTrace filled from stat. It then drives the index's awaitable methods through run, which
 * blocks on the loop. Members are declared so that temp_ is built before engine_, which needs its
 * path, and index_ is destroyed before the engine and loop it depends on.
 */
#pragma once

// A local index over the stand-in search engine in a temporary directory, with chat files of
// both agents written on demand.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop-common/local_index/local_index.h"
#include "common/tests/temporary_directory.h"
#include "async/tests/loop.h"
#include "search/tests/stand_in_engine.h"

namespace norvane::desktop::testing {

// One Codex message, its text made of `word` and its number.
inline std::string codex_message(int m, const std::string& word) {
  // Even numbers are user input and odd numbers are assistant output, so message 0 comes from the
  // user; the text is word, " number" and m, e.g. m=3 with "apple" gives "apple number3".
  const char* role = m % 2 == 0 ? "user" : "assistant";
  const char* part = m % 2 == 0 ? "input_text" : "output_text";
  // The message id is "m" followed by m, and the trailing newline ends the JSON line.
  return R"({"timestamp":"2026-03-01T09:00:01.000Z","type":"response_item","payload":{"type":"message","id":"m)" +
         std::to_string(m) + R"(","role":")" + role + R"(","content":[{"type":")" + part + R"(","text":")" + word +
         " number" + std::to_string(m) + R"("}]}})" "\n";
}

// A Codex chat of `messages` messages, each with words of its own.
inline std::string codex_chat(const std::string& id, int messages, const std::string& word = "apple") {
  // The session meta line comes first and carries id both as id and as session_id.
  std::string file =
      R"({"timestamp":"2026-03-01T09:00:00.000Z","type":"session_meta","payload":{"id":")" + id +
      R"(","session_id":")" + id +
      R"(","timestamp":"2026-03-01T09:00:00.000Z","cwd":"/home/dev/app","originator":"o","cli_version":"0.60.0",)"
      R"("source":"cli","model_provider":"openai","base_instructions":null,"history_mode":"full"}})" "\n";
  // With zero messages only the meta line is written.
  for (int m = 0; m < messages; ++m) file += codex_message(m, word);
  return file;
}

// A Claude Code chat of `messages` user messages.
inline std::string claude_code_chat(const std::string& id, int messages) {
  std::string file;
  for (int m = 0; m < messages; ++m) {
    // Each uuid is "u", the id, "-" and m, so uuids differ across chats and messages; every line
    // is a user message whose text is "claude words" and m.
    file += R"({"parentUuid":null,"isSidechain":false,"uuid":"u)" + id + "-" + std::to_string(m) +
            R"(","timestamp":"2026-03-04T05:06:01.890Z","userType":"external","entrypoint":"cli","cwd":"/a","sessionId":")" +
            id + R"(","version":"2.1.3","gitBranch":"main","type":"user","message":{"role":"user","content":"claude words )" +
            std::to_string(m) + R"("}})" "\n";
  }
  return file;
}

// A chat file as discovery would describe it, its title the id.
inline LocalTrace describe_chat(const std::string& id, const std::filesystem::path& path,
                                common_api::SourceKind source = common_api::SourceKind::codex) {
  // Zero-initialized, so if stat fails, modified and size stay zero, because its result is not
  // looked at.
  struct stat info {};
  ::stat(path.c_str(), &info);
  LocalTrace trace;
  trace.source = source;
  // value() requires id to parse as a ChatId, as ids like chat-1 do.
  trace.chat_id = common_api::ChatId::from_str(id).value();
  trace.path = path.string();
  trace.title = id;
  // The nanoseconds fit in uint32 because tv_nsec stays below one billion.
  trace.modified = ModifiedAt{info.st_mtim.tv_sec, static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
  trace.size = static_cast<std::uint64_t>(info.st_size);
  return trace;
}

class LocalIndexFixture : public ::testing::Test {
 protected:
  // engine_ can use temp_ here only because temp_ is declared first; the index is opened with a
  // heap limit of 128,000,000 and a failure throws with its error chain, so no test body runs
  // without an index.
  LocalIndexFixture() : engine_(temp_.path() / "engine") {
    auto index = LocalIndex::new_with_index_heap(engine_.url(), directory(), common_api::Uuid{}, 128'000'000);
    if (!index) throw std::runtime_error(index.error().chain());
    // index_ is an optional so it can be filled only after the factory's result has been checked.
    index_.emplace(std::move(index).value());
  }

  std::filesystem::path directory() const { return temp_.path() / "state.search"; }
  std::filesystem::path home() const { return temp_.path() / "home"; }

  template <typename T>
  T run(boost::asio::awaitable<T> task) {
    // Blocks the calling thread until the task completes on the fixture's loop and returns its
    // value.
    return loop_.block_on(std::move(task));
  }

  // Writes a chat file and describes it as discovery would.
  LocalTrace write_chat(const std::string& id, const std::string& content,
                        common_api::SourceKind source = common_api::SourceKind::codex) {
    std::filesystem::create_directories(home());
    const auto path = home() / (id + ".jsonl");
    // Truncation keeps an earlier write of the same id from leaving extra bytes, and the temporary
    // stream is closed at the end of this statement, so the stat in describe sees the final size.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return describe(id, path, source);
  }

  static LocalTrace describe(const std::string& id, const std::filesystem::path& path,
                             common_api::SourceKind source = common_api::SourceKind::codex) {
    return describe_chat(id, path, source);
  }

  static void set_mtime(const std::filesystem::path& path, std::int64_t seconds) {
    // The two entries set the access time and the modification time alike, both at whole seconds.
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }

  LocalIndex& index() { return *index_; }

  norvane::testing::TemporaryDirectory temp_;
  search::testing::StandInEngine engine_;
  async::testing::Loop loop_;
  std::optional<LocalIndex> index_;
};

}  // namespace norvane::desktop::testing
