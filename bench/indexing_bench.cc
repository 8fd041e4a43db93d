// End-to-end indexing: chat files of both agents read in 64 KiB pieces, hashed and parsed, made
// into documents, looked up and ingested into the stand-in search engine (a child process, as the
// worker runs it) until Quickwit has committed them. Reports MB of chat files and messages per
// second, and the share of the time spent parsing (reading, hashing, parsing), building documents,
// and in the engine (lookup and ingest requests). A second run indexes the same chats again,
// which only looks their messages up.
//
// NORVANE_BENCH_CHAT_MB sets the corpus size per agent (default 128; 16 is a quick run).
#include <benchmark/benchmark.h>

#include <boost/uuid/string_generator.hpp>
#include <spdlog/spdlog.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/chat_corpus.h"
#include "bench/quickwit_child.h"
#include "bench/quiet_main.h"
#include "common/blake3_hasher.h"
#include "common/parser/chat_parser.h"
#include "common/tests/temporary_directory.h"
#include "search/prepared_document.h"
#include "search/revision_indexing.h"

namespace {

using namespace norvane;
namespace fs = std::filesystem;
using common::parser::SourceKind;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 64 << 10;
constexpr std::size_t kChatBytes = 4 << 20;  // one chat file
const boost::uuids::uuid kOwner = boost::uuids::string_generator()("3d0c9a51-2b7e-4f18-a6c4-90e1d5b7f2a3");

struct ChatFile {
  fs::path path;
  SourceKind source;
  std::uint64_t bytes;
};

// The chat files, written once for the whole run.
struct Corpus {
  testing::TemporaryDirectory scratch{"indexing-bench-chats"};
  fs::path directory = scratch.path();
  std::vector<ChatFile> files;
  std::uint64_t bytes = 0;

  Corpus() {
    const std::size_t per_agent = bench::corpus_bytes_per_agent();
    for (std::size_t i = 0; i * kChatBytes < per_agent; ++i) {
      write(SourceKind::codex, bench::chat_file(kChatBytes, 100 + i, bench::codex_model_line), i);
      write(SourceKind::claude_code, bench::chat_file(kChatBytes, 200 + i, bench::claude_code_line), i);
    }
  }

  void write(SourceKind source, const std::string& text, std::size_t i) {
    fs::path path = directory / (std::string(to_string(source)) + "-" + std::to_string(i) + ".jsonl");
    std::ofstream(path, std::ios::binary) << text;
    files.push_back({path, source, text.size()});
    bytes += text.size();
  }
};

const Corpus& corpus() {
  static const Corpus c;
  return c;
}

struct Shares {
  Clock::duration parse{};
  Clock::duration build{};
  Clock::duration engine{};
  std::uint64_t messages = 0;
  std::uint64_t sent = 0;
};

void index_file(bench::QuickwitChild& engine, const ChatFile& file, Shares& shares) {
  auto started = Clock::now();
  common::parser::ChatParser parser(file.source, common::parser::ParseMode::search);
  common::Blake3Hasher hasher;
  std::ifstream in(file.path, std::ios::binary);
  std::string chunk(kChunk, '\0');
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    const std::string_view piece(chunk.data(), static_cast<std::size_t>(in.gcount()));
    hasher.update(piece);
    if (auto pushed = parser.push(piece); !pushed) throw std::runtime_error(pushed.error().message());
  }
  auto chat = parser.finish();
  if (!chat) throw std::runtime_error(chat.error().message());
  const std::string hash = hasher.hex_digest();
  auto parsed = Clock::now();

  auto documents =
      search::prepare_parsed_revision(kOwner, file.source, "guest/" + hash + ".jsonl", hash, std::move(chat).value());
  if (!documents) throw std::runtime_error(documents.error().display());
  shares.messages += documents->size();
  auto built = Clock::now();

  auto report = engine.run(search::index_prepared_revision(*engine.client, kOwner, std::move(documents).value(),
                                                          search::kIndexerLookupConcurrency));
  if (!report) throw std::runtime_error(report.error().message());
  shares.sent += report->new_documents;
  auto indexed = Clock::now();

  shares.parse += parsed - started;
  shares.build += built - parsed;
  shares.engine += indexed - built;
}

// A "Name:   123 kB" line of /proc/<pid>/status, in kB; 0 when absent.
std::uint64_t status_kb(const fs::path& status, std::string_view name) {
  std::ifstream in(status);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(name)) return std::strtoull(line.c_str() + name.size(), nullptr, 10);
  }
  return 0;
}

// Peak resident memory of this process and its child processes (the engine), in MB.
double peak_rss_mb() {
  std::uint64_t kb = status_kb("/proc/self/status", "VmHWM:");
  const std::string parent = std::to_string(::getpid());
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const fs::path status = entry.path() / "status";
    if (std::to_string(status_kb(status, "PPid:")) == parent) kb += status_kb(status, "VmHWM:");
  }
  return static_cast<double>(kb) / 1024.0;
}

std::uint64_t directory_bytes(const fs::path& directory) {
  std::uint64_t bytes = 0;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(directory, ec)) {
    if (entry.is_regular_file(ec)) bytes += entry.file_size(ec);
  }
  return bytes;
}

void report(benchmark::State& state, const Shares& shares) {
  const double total = std::chrono::duration<double>(shares.parse + shares.build + shares.engine).count();
  const double iterations = static_cast<double>(state.iterations());
  state.counters["MB_per_s"] = static_cast<double>(corpus().bytes) * iterations / 1e6 / total;
  state.counters["messages_per_s"] = static_cast<double>(shares.messages) / total;
  state.counters["parse_share"] = std::chrono::duration<double>(shares.parse).count() / total;
  state.counters["build_share"] = std::chrono::duration<double>(shares.build).count() / total;
  state.counters["engine_share"] = std::chrono::duration<double>(shares.engine).count() / total;
  state.counters["documents_sent"] = static_cast<double>(shares.sent) / iterations;
}

// A fresh engine and index per iteration, so that every message is new.
void BM_IndexNewChats(benchmark::State& state) {
  const Corpus& c = corpus();
  Shares shares;
  for (auto _ : state) {
    bench::QuickwitChild engine("indexing-bench", kOwner);
    for (const ChatFile& file : c.files) index_file(engine, file, shares);
    state.counters["peak_rss_MB"] = peak_rss_mb();
    state.counters["index_per_chat_byte"] =
        static_cast<double>(directory_bytes(engine.directory)) / static_cast<double>(c.bytes);
  }
  report(state, shares);
}
BENCHMARK(BM_IndexNewChats)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same chats indexed twice: the second pass finds every message and sends nothing.
void BM_IndexUnchangedChats(benchmark::State& state) {
  const Corpus& c = corpus();
  bench::QuickwitChild engine("indexing-bench-again", kOwner);
  Shares first;
  for (const ChatFile& file : c.files) index_file(engine, file, first);
  Shares shares;
  for (auto _ : state) {
    for (const ChatFile& file : c.files) index_file(engine, file, shares);
  }
  report(state, shares);
}
BENCHMARK(BM_IndexUnchangedChats)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return norvane::bench::run_quietly(argc, argv); }
