// The stand-in search engine through its REST API, started as the worker starts it: ingest
// throughput over 200,000 message documents (10 MiB batches, the last one committed with
// wait_for), then the latency of a phrase query and of a 64-id message-id lookup (terms
// aggregation) on that index, as median and 99th percentile; last, the phrase query's median
// alone and while four other clients search 33 other indexes in turn, which the engine keeps
// closing and opening again (it keeps only a few open), in alternating rounds.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/quickwit_child.h"
#include "common/blake3_hasher.h"
#include "common/json/writer.h"
#include "search/message_id_lookup.h"

namespace {

namespace http = boost::beast::http;
using namespace norvane;

constexpr std::size_t kDocuments = 200'000;
constexpr std::size_t kBatchBytes = 10 * 1024 * 1024;

// Messages with words drawn from a skewed vocabulary, so that common words match many documents
// and rare ones few, as in real chats.
struct Corpus {
  std::vector<std::string> words;
  std::vector<std::string> lines;  // one JSON document each
  std::vector<std::string> ids;
  std::vector<std::string> texts;
  std::size_t bytes = 0;

  Corpus() {
    std::mt19937_64 random(42);
    const char* syllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "de", "po", "li", "qu", "ax", "em", "or"};
    for (int i = 0; i < 20000; ++i) {
      std::string word;
      for (int s = 0, n = 2 + static_cast<int>(random() % 3); s < n; ++s) word += syllables[random() % 15];
      words.push_back(word);
    }
    std::vector<double> weights(words.size());
    for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = 1.0 / static_cast<double>(i + 1);
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    for (std::size_t d = 0; d < kDocuments; ++d) {
      std::string text;
      for (std::size_t w = 0, n = 20 + random() % 180; w < n; ++w) {
        if (w > 0) text += (w % 13 == 0) ? ". " : " ";
        text += words[pick(random)];
      }
      std::string id = "msg_" + common::blake3_hex(std::to_string(d));
      common::json::Object doc;
      if (d % 3 != 0) doc.push_back("project_id", "repository-v2:github.com/org/repo" + std::to_string(d % 17));
      doc.push_back("message_id", id);
      doc.push_back("text", text);
      doc.push_back("timestamp", static_cast<std::int64_t>(1'700'000'000'000 + d));
      doc.push_back("kind", "message");
      doc.push_back("role", d % 2 ? "assistant" : "user");
      doc.push_back("raw_object_key", "00000000-0000-0000-0000-000000000000/sources/codex/chats/chat-" +
                                          std::to_string(d / 40) + "/r.jsonl");
      doc.push_back("raw_byte_start", static_cast<std::uint64_t>(d * 100));
      doc.push_back("raw_byte_end", static_cast<std::uint64_t>(d * 100 + 99));
      lines.push_back(common::json::to_string(common::json::Value(std::move(doc))));
      bytes += lines.back().size() + 1;
      ids.push_back(std::move(id));
      texts.push_back(std::move(text));
    }
  }
};

const Corpus& corpus() {
  static const Corpus c;
  return c;
}

using Engine = bench::QuickwitChild;

Engine& engine() {
  static Engine e("search-engine-bench");
  return e;
}

bool ingested = false;

void ingest_all(Engine& e) {
  const Corpus& c = corpus();
  std::string body;
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    body += c.lines[i];
    body += '\n';
    bool last = i + 1 == c.lines.size();
    if (last || body.size() + c.lines[i + 1].size() + 1 > kBatchBytes) {
      std::string commit = last ? "wait_for" : "auto";
      e.send({http::verb::post, search::QuickwitClient::endpoint_target(e.index_id + "/ingest?commit=" + commit),
              "application/x-ndjson", body});
      body.clear();
    }
  }
  ingested = true;
}

void BM_Ingest200kMessages(benchmark::State& state) {
  const Corpus& c = corpus();
  Engine& e = engine();
  for (auto _ : state) ingest_all(e);
  state.counters["docs_per_s"] = benchmark::Counter(static_cast<double>(kDocuments), benchmark::Counter::kIsRate);
  state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(c.bytes) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Ingest200kMessages)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void report_latencies(benchmark::State& state, std::vector<double>& ms) {
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// A search of two words that follow each other in a random message, as a user types them.
search::HttpRequestSpec phrase_search(const std::string& index_id, std::mt19937_64& random) {
  const Corpus& c = corpus();
  const std::string& text = c.texts[random() % c.texts.size()];
  std::size_t space = text.find(' ', text.size() / 3);
  std::size_t next = text.find_first_of(" .", space + 1);
  std::string phrase = text.substr(space + 1, next - space - 1);
  std::size_t after = text.find_first_of(" .", next + 1);
  if (text[next] == ' ') phrase += " " + text.substr(next + 1, after - next - 1);
  std::string query = "(text:\"" + phrase + "\") AND kind:message";
  return {http::verb::get,
          search::QuickwitClient::endpoint_target(index_id + "/search?query=" + search::form_encode(query) +
                                                  "&max_hits=20&start_offset=0"),
          {}, {}};
}

// The time `e` takes to answer one phrase search, in milliseconds.
double timed_phrase_search(Engine& e, std::mt19937_64& random) {
  const search::HttpRequestSpec request = phrase_search(e.index_id, random);
  auto start = std::chrono::steady_clock::now();
  auto answer = e.send(request);
  benchmark::DoNotOptimize(answer);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_PhraseQuery(benchmark::State& state) {
  Engine& e = engine();
  if (!ingested) ingest_all(e);
  std::mt19937_64 random(7);
  std::vector<double> ms;
  for (auto _ : state) ms.push_back(timed_phrase_search(e, random));
  report_latencies(state, ms);
}
BENCHMARK(BM_PhraseQuery)->Iterations(500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MessageIdLookup64(benchmark::State& state) {
  Engine& e = engine();
  if (!ingested) ingest_all(e);
  const Corpus& c = corpus();
  std::mt19937_64 random(9);
  std::vector<double> ms;
  for (auto _ : state) {
    std::vector<std::string> ids;
    for (int i = 0; i < 64; ++i) ids.push_back(c.ids[random() % c.ids.size()]);
    const std::string body = search::message_id_lookup_body(ids);
    auto start = std::chrono::steady_clock::now();
    auto answer = e.send({http::verb::post, search::QuickwitClient::endpoint_target(e.index_id + "/search"),
                          "application/json", body});
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(answer);
  }
  report_latencies(state, ms);
}
BENCHMARK(BM_MessageIdLookup64)->Iterations(500)->Unit(benchmark::kMillisecond)->UseRealTime();

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The engine's other indexes (each user who signed in on the computer has one): 33 of them, with
// 2,000 messages each, more than it keeps open, so that searching them in turn closes and opens
// them again and again.
std::vector<std::string> other_indexes(Engine& e) {
  constexpr std::size_t kOthers = 33;
  constexpr std::size_t kMessages = 2'000;
  const Corpus& c = corpus();
  auto metadata = boost::json::parse(
      e.send({http::verb::get, search::QuickwitClient::endpoint_target("indexes/" + e.index_id), {}, {}}).body);
  boost::json::object config = metadata.at("index_config").as_object();
  config.erase("index_uri");  // under the engine's default root
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < kOthers; ++i) {
    ids.push_back("bench-other-" + std::to_string(i));
    config["index_id"] = ids.back();
    e.send({http::verb::post, search::QuickwitClient::endpoint_target("indexes"), "application/json",
            boost::json::serialize(config)});
    std::string body;
    for (std::size_t d = i * kMessages; d < (i + 1) * kMessages; ++d) body += c.lines[d % c.lines.size()] + "\n";
    e.send({http::verb::post, search::QuickwitClient::endpoint_target(ids.back() + "/ingest?commit=wait_for"),
            "application/x-ndjson", body});
  }
  return ids;
}

// The phrase search of the benchmark's index, which stays open, alone and while four clients
// search the other indexes in turn: rounds of each alternate, and the medians of all are
// reported, with their ratio.
void BM_PhraseQueryWhileOtherIndexesReopen(benchmark::State& state) {
  constexpr int kRounds = 6;
  constexpr int kSearchesPerRound = 40;
  constexpr int kClients = 4;
  Engine& e = engine();
  if (!ingested) ingest_all(e);
  const std::vector<std::string> others = other_indexes(e);
  std::mt19937_64 random(11);
  std::vector<double> alone;
  std::vector<double> beside;
  std::atomic<std::uint64_t> other_searches{0};
  std::atomic<bool> failed{false};
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < kSearchesPerRound; ++i) alone.push_back(timed_phrase_search(e, random));
      std::atomic<bool> loading{true};
      const std::uint64_t before = other_searches.load();
      std::vector<std::jthread> clients;
      for (int k = 0; k < kClients; ++k) {
        clients.emplace_back([&, k] {
          async::Runtime runtime{1, 1};
          auto client = search::QuickwitClient::new_local(e.process->endpoint()).value();
          std::mt19937_64 own(static_cast<std::uint64_t>(k));
          for (std::size_t turn = static_cast<std::size_t>(k); loading; turn += kClients) {
            auto answer = runtime.block_on(client.send(phrase_search(others[turn % others.size()], own)));
            if (!answer.ok() || !answer.value() || answer.value()->status != 200) {
              failed = true;
              return;
            }
            ++other_searches;
          }
        });
      }
      // Under way before the first search is timed.
      while (other_searches.load() < before + kClients && !failed) std::this_thread::yield();
      for (int i = 0; i < kSearchesPerRound; ++i) beside.push_back(timed_phrase_search(e, random));
      loading = false;
    }
  }
  if (failed) return state.SkipWithError("a search of another index failed");
  state.counters["alone_p50_ms"] = median(alone);
  state.counters["beside_p50_ms"] = median(beside);
  state.counters["ratio"] = median(beside) / median(alone);
  state.counters["other_searches"] = static_cast<double>(other_searches.load());
}
BENCHMARK(BM_PhraseQueryWhileOtherIndexesReopen)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
