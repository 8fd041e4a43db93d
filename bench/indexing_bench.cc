// End-to-end indexing: chat files of both agents read as the local index reads them (8 KiB reads,
// hashed and parsed together), made into documents, looked up and ingested into the stand-in
// search engine (a child process, as the worker runs it) until Quickwit has committed them.
// Reports MB of chat files and messages per second.
//
// Two ways, in the same run: one chat after another, with the share of the time spent parsing
// (reading, hashing, parsing), building documents, and in the engine (lookup and ingest
// requests); and as the background indexer does it, the next chat read, prepared and planned for
// sending on the preparer's thread while the engine ingests the one before, with the share of the
// time in the engine and the share spent waiting for the next prepared chat (the client's work the
// overlap did not hide). `vs_serial` is the overlapped rate over the serial one. A last run indexes
// the same chats again, which only looks their messages up.
//
// The chats are those of realistic_chats.h (a Zipf vocabulary of 20,000 words, code and command
// output in tool results); NORVANE_BENCH_TEXT=small takes the 20-word corpus of chat_corpus.h
// instead, to compare with figures measured on it. NORVANE_BENCH_CHAT_MB sets the corpus size per
// agent (default 128; 16 is a quick run).
#include <benchmark/benchmark.h>

#include <boost/uuid/string_generator.hpp>
#include <spdlog/spdlog.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/process_io.h"
#include "bench/quickwit_child.h"
#include "bench/quiet_main.h"
#include "bench/realistic_chats.h"
#include "common/tests/temporary_directory.h"
#include "desktop-common/local_index/chat_preparer.h"
#include "desktop-common/local_index/prepared_chat.h"
#include "search/prepared_document.h"
#include "search/revision_indexing.h"
#include "testing/chat_corpus.h"

namespace {

using namespace norvane;
namespace fs = std::filesystem;
using common::parser::SourceKind;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kChatBytes = 4 << 20;  // one chat file
const boost::uuids::uuid kOwner = boost::uuids::string_generator()("3d0c9a51-2b7e-4f18-a6c4-90e1d5b7f2a3");

common_api::Uuid owner() {
  common_api::Uuid owner;
  std::copy(kOwner.begin(), kOwner.end(), owner.bytes.begin());
  return owner;
}

// A chat file as discovery describes it, as far as reading it needs.
using ChatFile = desktop::LocalTrace;

// The chat files, written once for the whole run.
struct Corpus {
  testing::TemporaryDirectory scratch{"indexing-bench-chats"};
  fs::path directory = scratch.path();
  std::vector<ChatFile> files;
  std::uint64_t bytes = 0;

  Corpus() {
    const std::size_t per_agent = testing::corpus_bytes_per_agent();
    const bool small = bench::small_vocabulary();
    for (std::size_t i = 0; i * kChatBytes < per_agent; ++i) {
      write(SourceKind::codex,
            small ? testing::chat_file(kChatBytes, 100 + i, testing::codex_model_line)
                  : testing::chat_file(kChatBytes, 100 + i, bench::realistic_codex_line),
            i);
      write(SourceKind::claude_code,
            small ? testing::chat_file(kChatBytes, 200 + i, testing::claude_code_line)
                  : testing::chat_file(kChatBytes, 200 + i, bench::realistic_claude_code_line),
            i);
    }
  }

  void write(SourceKind source, const std::string& text, std::size_t i) {
    fs::path path = directory / (std::string(to_string(source)) + "-" + std::to_string(i) + ".jsonl");
    std::ofstream(path, std::ios::binary) << text;
    ChatFile file;
    file.path = path.string();
    file.source = source;
    file.chat_id = common_api::ChatId::from_str(testing::chat_uuid(files.size())).value();
    file.size = text.size();
    files.push_back(std::move(file));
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
  Clock::duration waiting{};  // overlapped: for the next prepared chat
  Clock::duration wall{};
  std::uint64_t messages = 0;
  std::uint64_t sent = 0;
};

// A revision's documents (planned in the call) or its plan (made beforehand, as the background
// indexer's jobs get it) looked up and ingested.
template <typename Documents>
void ingest(bench::QuickwitChild& engine, Documents documents, Shares& shares) {
  auto started = Clock::now();
  shares.messages += documents.size();
  auto call = [&] {
    if constexpr (std::is_same_v<Documents, search::PlannedRevision>) {
      return search::index_planned_revision(*engine.client, kOwner, std::move(documents),
                                            search::kIndexerLookupConcurrency);
    } else {
      return search::index_prepared_revision(*engine.client, kOwner, std::move(documents),
                                             search::kIndexerLookupConcurrency);
    }
  };
  auto report = engine.run(call());
  if (!report) throw std::runtime_error(report.error().message());
  shares.sent += report->new_documents;
  shares.engine += Clock::now() - started;
}

std::vector<search::PreparedDocument> documents_of(Result<std::vector<search::PreparedDocument>> documents) {
  if (!documents) throw std::runtime_error(documents.error().chain());
  return std::move(documents).value();
}

// One chat after another: read, prepare, ingest.
void index_serially(bench::QuickwitChild& engine, const std::vector<ChatFile>& files, Shares& shares) {
  const auto started = Clock::now();
  for (const ChatFile& file : files) {
    auto read_started = Clock::now();
    auto read = desktop::read_chat_revision(file);
    if (!read) throw std::runtime_error(read.error().chain());
    auto parsed = Clock::now();
    auto documents = documents_of(desktop::revision_documents(owner(), file, *read));
    auto built = Clock::now();
    shares.parse += parsed - read_started;
    shares.build += built - parsed;
    ingest(engine, std::move(documents), shares);
  }
  shares.wall += Clock::now() - started;
}

// As the background indexer does it: the next chat is prepared while this one is ingested.
void index_overlapped(bench::QuickwitChild& engine, const std::vector<ChatFile>& files, Shares& shares) {
  const auto started = Clock::now();
  desktop::ChatPreparer preparer;
  if (!files.empty()) preparer.start(files.front(), owner(), std::nullopt);
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto waited = Clock::now();
    auto prepared = engine.run(preparer.take(files[i], owner()));
    shares.waiting += Clock::now() - waited;
    if (i + 1 < files.size()) preparer.start(files[i + 1], owner(), std::nullopt);
    if (!prepared || !prepared->documents) throw std::runtime_error("the chat was not prepared");
    if (!*prepared->documents) throw std::runtime_error(prepared->documents->error().chain());
    ingest(engine, std::move(*prepared->documents).value(), shares);
  }
  shares.wall += Clock::now() - started;
}

using bench::directory_bytes;
using bench::peak_rss_mb;

// Messages per second of the serial run, for the overlapped run's ratio.
double serial_messages_per_s = 0;

double report(benchmark::State& state, const Shares& shares, bool overlapped) {
  const double total = std::chrono::duration<double>(shares.wall).count();
  const double iterations = static_cast<double>(state.iterations());
  const auto share = [&](Clock::duration part) { return std::chrono::duration<double>(part).count() / total; };
  const double rate = static_cast<double>(shares.messages) / total;
  state.counters["MB_per_s"] = static_cast<double>(corpus().bytes) * iterations / 1e6 / total;
  state.counters["messages_per_s"] = rate;
  state.counters["engine_share"] = share(shares.engine);
  if (overlapped) {
    state.counters["waiting_share"] = share(shares.waiting);
    if (serial_messages_per_s > 0) state.counters["vs_serial"] = rate / serial_messages_per_s;
  } else {
    state.counters["parse_share"] = share(shares.parse);
    state.counters["build_share"] = share(shares.build);
  }
  state.counters["documents_sent"] = static_cast<double>(shares.sent) / iterations;
  return rate;
}

// A fresh engine and index per iteration, so that every message is new.
template <bool kOverlapped>
void BM_IndexNewChats(benchmark::State& state) {
  const Corpus& c = corpus();
  Shares shares;
  for (auto _ : state) {
    bench::QuickwitChild engine(kOverlapped ? "indexing-bench-overlapped" : "indexing-bench", kOwner);
    if (kOverlapped) {
      index_overlapped(engine, c.files, shares);
    } else {
      index_serially(engine, c.files, shares);
    }
    state.counters["peak_rss_MB"] = peak_rss_mb();
    state.counters["index_per_chat_byte"] =
        static_cast<double>(directory_bytes(engine.directory)) / static_cast<double>(c.bytes);
  }
  const double rate = report(state, shares, kOverlapped);
  if (!kOverlapped) serial_messages_per_s = rate;
}
BENCHMARK(BM_IndexNewChats<false>)->Name("BM_IndexNewChats/serial")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IndexNewChats<true>)->Name("BM_IndexNewChats/overlapped")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same chats indexed twice: the second pass finds every message and sends nothing.
void BM_IndexUnchangedChats(benchmark::State& state) {
  const Corpus& c = corpus();
  bench::QuickwitChild engine("indexing-bench-again", kOwner);
  Shares first;
  index_serially(engine, c.files, first);
  Shares shares;
  for (auto _ : state) index_serially(engine, c.files, shares);
  report(state, shares, false);
}
BENCHMARK(BM_IndexUnchangedChats)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return norvane::bench::run_quietly(argc, argv); }
