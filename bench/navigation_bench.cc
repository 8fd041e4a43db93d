// History navigation over a generated 200 MB chat indexed into the stand-in engine: reads of the
// last chunk against the same reads on a 1 MB chat, a cursor-following context scan against
// parsing the same bytes, and the local message search against the bare engine request.
// NORVANE_BENCH_NAVIGATION_MB sets the large chat's size (default 200).

#include <benchmark/benchmark.h>

#include <boost/asio/thread_pool.hpp>
#include <boost/uuid/string_generator.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/quickwit_child.h"
#include "bench/quiet_main.h"
#include "common/parser/chat_parser.h"
#include "common/tests/temporary_directory.h"
#include "search/local_search.h"
#include "search/navigation/cursor.h"
#include "search/navigation/document_path.h"
#include "search/navigation/history_read.h"
#include "search/prepared_document.h"
#include "search/revision_indexing.h"
#include "search/search_chunks.h"
#include "search/search_query.h"
#include "search/tests/file_transcript_store.h"
#include "search/tests/indexed_chats.h"
#include "testing/chat_corpus.h"

namespace {

using namespace norvane;
namespace fs = std::filesystem;
using common::parser::SourceKind;
using common_api::HistoryReadRequest;
using common_api::HistoryView;
using Clock = std::chrono::steady_clock;

// One fixed user id keys every revision, prepared document, store entry and search below, so reads
// and searches find what indexing wrote.
const boost::uuids::uuid kUser = boost::uuids::string_generator()("5e2d7c41-9a0b-4c3d-8e6f-1a2b3c4d5e6f");
// Timed calls behind each median; with 200 samples p50_ms returns the 101st smallest.
constexpr int kSamples = 200;

// Takes the leading digits of the variable as mebibytes; a missing, non-numeric, zero or negative
// value falls back to 200. For example, "50" gives 50 << 20 = 52,428,800 bytes.
std::size_t large_chat_bytes() {
  const char* mb = std::getenv("NORVANE_BENCH_NAVIGATION_MB");
  const long value = mb ? std::strtol(mb, nullptr, 10) : 200;
  return static_cast<std::size_t>(value > 0 ? value : 200) << 20;
}

// Messages of about a kilobyte, a tool call with its JSON output now and then; one document per
// message, so 200 MB make some 200,000 documents. Each message names one of 1,000 topics, so a
// query can match a few hundred documents rather than all of them.
std::uint64_t write_chat(const fs::path& path, std::size_t bytes, std::uint64_t seed) {
  // A fixed seed makes the text repeatable, and the seed also prefixes every id, so the small chat
  // (seed 1) and the large one (seed 2) never share ids.
  std::mt19937_64 rng(seed);
  std::ofstream out(path, std::ios::binary);
  std::uint64_t written = 0;
  // Stops only after the line that reaches `bytes`, so the file and the returned size can exceed
  // the request by up to one line.
  for (std::uint64_t i = 0; written < bytes; ++i) {
    const std::string stamp = testing::timestamp(i);
    std::string line = R"({"timestamp":")" + stamp + R"(","type":"response_item","payload":)";
    const std::string id = std::to_string(seed) + "-" + std::to_string(i);
    if (i % 50 == 49) {
      line += R"({"type":"function_call_output","call_id":"call_)" + id + R"(","output":"{\"ok\":true,\"lines\":[\")" +
              testing::random_text(rng, 600) + R"(\"]}"}})";
    } else {
      const bool user = i % 2 == 0;
      line += R"({"type":"message","id":"m)" + id + R"(","role":")" + (user ? "user" : "assistant") +
              R"(","content":[{"type":")" + (user ? "input_text" : "output_text") + R"(","text":")" +
              testing::random_text(rng, 900) + " topic" + std::to_string(i % 1000) + R"("}]}})";
    }
    // One JSON record per line, so the count includes the newline.
    line += '\n';
    out << line;
    written += line.size();
  }
  return written;
}

// Indexes a chat in slices of records, so the documents of the whole file are never held at once.
search::testing::IndexedChat index_chat(bench::QuickwitChild& engine, const fs::path& path, const std::string& chat_id) {
  // Starts with no documents; `send` appends one per slice.
  search::testing::IndexedChat indexed{search::testing::revision_key(kUser, SourceKind::codex, chat_id), path, {}};
  common::parser::ChatParser parser(SourceKind::codex, common::parser::ParseMode::search);
  std::ifstream in(path, std::ios::binary);
  // An 8 MiB (8,388,608-byte) read buffer reused for every slice.
  std::string piece(8 << 20, '\0');
  auto send = [&](common::parser::ParsedChat chat) {
    // A slice that ends inside a record can yield no complete record, and such a slice is not
    // indexed.
    if (chat.size() == 0) return;
    auto documents = search::prepare_documents(kUser, SourceKind::codex, indexed.raw_object_key, std::move(chat));
    if (!documents) throw std::runtime_error(documents.error().chain());
    // The final entry is what BM_LastChunkViews reads as the chat's last chunk.
    indexed.documents.push_back(documents->back().document);  // keeps the last one of each slice
    auto report = engine.run(
        search::index_prepared_revision(*engine.client, kUser, std::move(documents).value(), 4));
    if (!report) throw std::runtime_error(report.error().chain());
  };
  // The last read fails on end of file yet may still fill part of the buffer; `gcount() > 0`
  // pushes that tail before the loop stops.
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
    if (auto pushed = parser.push(std::string_view(piece.data(), static_cast<std::size_t>(in.gcount()))); !pushed) {
      throw std::runtime_error(pushed.error().message());
    }
    // Draining the complete records after each push limits what is held to one slice.
    send(parser.take_records());
  }
  // Hands over whatever the parser still holds once input ends, such as a final record.
  auto rest = parser.finish();
  if (!rest) throw std::runtime_error(rest.error().message());
  send(std::move(rest).value());
  return indexed;
}

// Members are built in declaration order, and `directory` reads `scratch.path()`, so the scratch
// directory must stay declared first.
struct Setting {
  testing::TemporaryDirectory scratch{"navigation-bench"};
  fs::path directory = scratch.path();
  bench::QuickwitChild engine{"navigation-bench-engine", kUser};
  boost::asio::thread_pool pool{2};
  // Optional because the store needs the engine's client and is emplaced only after both chats are
  // indexed.
  std::optional<search::testing::FileTranscriptStore> store;
  search::testing::IndexedChat small;
  search::testing::IndexedChat large;
  std::uint64_t large_bytes = 0;

  // Writing and indexing both chats runs once, on the first call to setting(), which each
  // benchmark makes before its timed loop.
  Setting() {
    write_chat(directory / "small.jsonl", 1 << 20, 1);
    large_bytes = write_chat(directory / "large.jsonl", large_chat_bytes(), 2);
    small = index_chat(engine, directory / "small.jsonl", "small");
    large = index_chat(engine, directory / "large.jsonl", "large");
    store.emplace(kUser, *engine.client, pool);
    // Registers each local file under its revision key, so reads of that revision go to the file.
    store->add(small.raw_object_key, small.file);
    store->add(large.raw_object_key, large.file);
  }

  // `chat_id` must be the one given to index_chat, such as "large", for the path to name an
  // indexed document.
  std::string path_of(const search::QuickwitDocument& document, const std::string& chat_id) const {
    return "/codex/" + chat_id + "/" + document.message_id;
  }
};

// A function-local static, so all three benchmarks share one engine and one pair of indexed chats.
Setting& setting() {
  static Setting s;
  return s;
}

// Takes a copy because it sorts; for an even count it returns the upper of the two middle values.
double p50_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// p50 of `samples` reads of `request`, in milliseconds.
double read_p50(Setting& s, const HistoryReadRequest& request) {
  std::vector<double> times;
  for (int i = 0; i < kSamples; ++i) {
    auto started = Clock::now();
    auto got = s.engine.run(search::navigation::read(*s.store, request));
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    // Both the engine run and the read's own optional must hold a value; the check follows the
    // clock read, so it is not timed.
    if (!got || !got->has_value()) throw std::runtime_error("read of the last chunk failed");
  }
  return p50_ms(times);
}

void BM_LastChunkViews(benchmark::State& state) {
  Setting& s = setting();
  for (auto _ : state) {
    // The empty pointer reads the document as a value and "#/raw" reads its raw part, each on both
    // chats.
    for (const char* pointer : {"", "#/raw"}) {
      const std::string name = *pointer ? "raw" : "value";
      const double large = read_p50(s, {s.path_of(s.large.documents.back(), "large") + pointer, HistoryView::value, {}, {}, {}});
      const double small = read_p50(s, {s.path_of(s.small.documents.back(), "small") + pointer, HistoryView::value, {}, {}, {}});
      state.counters[name + "_p50_ms_large"] = large;
      state.counters[name + "_p50_ms_1MB"] = small;
      // A ratio near 1 means reading the last chunk does not grow with the chat's size.
      state.counters[name + "_ratio"] = large / small;
    }
  }
}
// One iteration suffices, since each already makes 2 × 2 × 200 timed reads.
BENCHMARK(BM_LastChunkViews)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

std::uint64_t peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The line reads "VmHWM:" then spaces, a number and " kB"; stoull skips the spaces and stops
    // at the unit. It returns 0 when the line is absent.
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
  }
  return 0;
}

// Writing "5" to this Linux file resets the peak resident size, so VmHWM afterwards counts from
// here.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The context of the chunk that ends the first 100 MB (or 95 % of a smaller chat), followed
// cursor by cursor from byte 0, against parsing those bytes in one go.
void BM_ContextScan(benchmark::State& state) {
  Setting& s = setting();
  // With the default size the large chat is over 209 MB, so 95 % is larger and the limit is
  // 100,000,000; a 50 MiB chat gives 52,428,800 × 95 / 100 = 49,807,360.
  const std::uint64_t limit = std::min<std::uint64_t>(100'000'000, s.large_bytes * 95 / 100);
  // The last indexed document that starts before the limit, asked for by an exact search.
  std::string target;
  std::uint64_t scanned_to = 0;
  {
    std::ifstream in(s.large.file, std::ios::binary);
    std::string line;
    std::uint64_t at = 0;
    while (std::getline(in, line) && at + line.size() + 1 < limit) at += line.size() + 1;
    // The scan ends with the target's chunk, so parsing runs on bytes 0 up to the end of that
    // line.
    scanned_to = at + line.size() + 1;
    auto units = search::navigation::normalized(kUser, SourceKind::codex, line + "\n");
    if (!units || units->empty()) throw std::runtime_error("no chunk near the scan limit");
    // The message id of the line's first unit names the target document in the large chat.
    target = "/codex/large/" + units->front().message_id;
  }
  // Declared outside the loop, so it keeps the maximum over all iterations.
  std::uint64_t largest_line = 0;
  for (auto _ : state) {
    reset_peak_rss();
    const std::uint64_t before = peak_rss_kib();
    HistoryReadRequest request{target, HistoryView::context, {}, 5, 5};
    auto started = Clock::now();
    std::size_t calls = 0;
    // Follows `next_cursor` until a reply has none; `calls` counts the requests it took.
    while (true) {
      auto got = s.engine.run(search::navigation::read(*s.store, request));
      ++calls;
      if (!got || !got->has_value()) throw std::runtime_error("context scan failed: " + (got ? std::string("none") : got.error().message()));
      if (!(*got)->next_cursor) break;
      request.cursor = (*got)->next_cursor;
    }
    const double scan_s = std::chrono::duration<double>(Clock::now() - started).count();
    const double growth_mib = static_cast<double>(peak_rss_kib() - before) / 1024.0;

    // Reads the same bytes again from the start of the file through the target line for the parse
    // comparison.
    std::string bytes(scanned_to, '\0');
    std::ifstream(s.large.file, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Measuring line lengths happens before the parse clock starts and is not timed.
    for (std::size_t at = 0; at < bytes.size();) {
      std::size_t end = bytes.find('\n', at);
      end = end == std::string::npos ? bytes.size() : end + 1;
      // `end - at` includes the newline.
      largest_line = std::max<std::uint64_t>(largest_line, end - at);
      at = end;
    }
    started = Clock::now();
    auto parsed = search::parse_search_chunks(SourceKind::codex, bytes);
    const double parse_s = std::chrono::duration<double>(Clock::now() - started).count();
    if (!parsed) throw std::runtime_error(parsed.error().message());
    benchmark::DoNotOptimize(parsed);

    const double mb = static_cast<double>(scanned_to) / 1e6;
    state.counters["scan_MB_per_s"] = mb / scan_s;
    state.counters["parse_MB_per_s"] = mb / parse_s;
    // Equals parse time over scan time, so a 4 s scan against a 2 s parse gives 0.5.
    state.counters["scan_to_parse"] = (mb / scan_s) / (mb / parse_s);
    state.counters["calls"] = static_cast<double>(calls);
    state.counters["peak_rss_growth_MiB"] = growth_mib;
    state.counters["largest_line_MiB"] = static_cast<double>(largest_line) / (1 << 20);
  }
}
BENCHMARK(BM_ContextScan)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The local message search against the same query sent to the engine as a bare request.
void BM_SearchDocuments(benchmark::State& state) {
  Setting& s = setting();
  // Each query names one topic, so with 1,000 topics it matches a few hundred documents rather
  // than every message.
  const std::vector<std::string> queries = {"topic17 build", "topic230 missing header", "topic999 ctest",
                                            "fix topic4", "the topic512 run"};
  for (auto _ : state) {
    std::vector<double> ours;
    std::vector<double> raw;
    for (int i = 0; i < kSamples; ++i) {
      // Cycles through the five queries, so each runs 40 times in 200 samples.
      const std::string& text = queries[static_cast<std::size_t>(i) % queries.size()];
      const std::string query = search::project_search_query(text, {}, kUser, std::nullopt).value();
      // The bare request sends the same query string straight to the index's search endpoint,
      // asking for 10 hits from offset 0 like the request below.
      const search::HttpRequestSpec bare{boost::beast::http::verb::get,
                                         search::QuickwitClient::endpoint_target(s.engine.index_id + "/search") +
                                             "?query=" + search::form_encode(query) + "&max_hits=10&start_offset=0",
                                         {}, {}};
      auto started = Clock::now();
      // The bare answer is kept from being optimized away but is not checked.
      benchmark::DoNotOptimize(s.engine.send(bare));
      raw.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
      started = Clock::now();
      auto found = s.engine.run(
          search::search_documents(*s.engine.client, kUser, common_api::SearchChatsRequest{text, 10, {}, {}}));
      ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
      if (!found) throw std::runtime_error(found.error().message());
    }
    state.counters["search_documents_p50_ms"] = p50_ms(ours);
    state.counters["engine_p50_ms"] = p50_ms(raw);
    // A difference of the two medians, not the median of per-sample differences.
    state.counters["difference_ms"] = p50_ms(ours) - p50_ms(raw);
  }
}
BENCHMARK(BM_SearchDocuments)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return norvane::bench::run_quietly(argc, argv); }
