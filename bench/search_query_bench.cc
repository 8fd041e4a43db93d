// Search at scale: chat files with a realistic vocabulary (realistic_chats.h: words drawn from a
// Zipf distribution over 20,000 words), two lines in three user and assistant messages of 20 to
// 199 words, one in three a tool output (command output or code), indexed through
// the product's own indexing into the stand-in search engine, then queried through its REST API as
// the local search queries it, 20 hits each: phrases picked from the messages, phrases of the
// most common words, words that occur nowhere, the local search's own word-by-word query, and the
// worker's lookups of 64 message ids.
// Reports the median and 99th percentile per kind. Where ripgrep is installed, the common-word
// phrases are also counted by `rg -c -F` over the same chat files, on one thread and on all of
// them, the baselines a user without an index has.
//
// NORVANE_BENCH_SEARCH_MESSAGES sets the number of messages (default 100,000). Building the index
// is slow at a million, so the chat files and the engine's state are kept under
// <build>/bench-cache/search-realistic-<messages> and reused while the engine finds every message in them;
// remove that directory after changing how the engine stores an index.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <boost/uuid/string_generator.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/quickwit_child.h"
#include "bench/quiet_main.h"
#include "bench/realistic_chats.h"
#include "common/blake3_hasher.h"
#include "common/parser/chat_parser.h"
#include "search/message_id_lookup.h"
#include "search/prepared_document.h"
#include "search/revision_indexing.h"
#include "search/search_query.h"
#include "testing/chat_corpus.h"

namespace {

using namespace norvane;
namespace fs = std::filesystem;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMessagesPerChat = 1000;
const boost::uuids::uuid kOwner = boost::uuids::string_generator()("5b7e0c2a-91d4-4f3e-8a61-2c9d0e7f4b18");

std::size_t message_count() {
  const char* text = std::getenv("NORVANE_BENCH_SEARCH_MESSAGES");
  const long value = text ? std::strtol(text, nullptr, 10) : 0;
  return value > 0 ? static_cast<std::size_t>(value) : 100'000;
}

std::string word(std::size_t rank) { return bench::vocabulary_word(rank); }

bool is_tool_output(std::size_t i) { return i % 3 == 2; }

// Line i's text (escaped for a JSON string), derived from i alone so that any line can be made
// again without the others: command output or code for a tool output, else prose.
std::string line_text(std::size_t i) {
  std::mt19937_64 rng(0x9E3779B97F4A7C15ull * (i + 1));
  if (!is_tool_output(i)) return bench::zipf_prose(rng, 20 + rng() % 180);
  return i % 2 == 0 ? bench::zipf_output(rng, bench::spread(rng, 8, 1.0, 1, 300))
                    : bench::zipf_code(rng, bench::spread(rng, 12, 1.0, 1, 300));
}

// The words of line i's text as the index reads them, escapes and punctuation made spaces.
std::string message_text(std::size_t i) {
  std::string text = line_text(i);
  for (std::size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at)) {
    text.replace(at, 2, " ");
  }
  std::string words;
  for (char c : text) {
    if (c != '.' && !std::isalnum(static_cast<unsigned char>(c))) c = ' ';
    if (c != ' ' || (!words.empty() && words.back() != ' ')) words.push_back(c);
  }
  return words;
}

std::string message_line(std::size_t i) {
  const std::string envelope = R"({"timestamp":")" + testing::timestamp(i) + R"(","type":"response_item","payload":)";
  if (is_tool_output(i)) {
    return envelope + R"({"type":"function_call_output","call_id":"call_)" + std::to_string(i) + R"(","output":")" +
           line_text(i) + R"("}})";
  }
  const bool user = i % 2 == 0;
  return envelope + R"({"type":"message","id":"m)" + std::to_string(i) + R"(","role":")" + (user ? "user" : "assistant") +
         R"(","content":[{"type":")" + (user ? "input_text" : "output_text") + R"(","text":")" + line_text(i) +
         R"("}]}})";
}

// The chat files and the engine holding them, built once per size and kept between runs.
struct Index {
  fs::path root;
  fs::path chats;
  std::size_t messages = message_count();
  std::optional<bench::QuickwitChild> engine;

  Index() {
    const fs::path build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
    root = build / "bench-cache" / ("search-realistic-" + std::to_string(messages));
    chats = root / "chats";
    const fs::path done = root / "complete";
    if (fs::exists(done)) {
      engine.emplace("search-query-bench", kOwner, root / "engine");
      if (count("*") == messages) return;
      engine.reset();
    }
    fs::remove_all(root);
    fs::create_directories(chats);
    fs::create_directories(root / "engine");
    engine.emplace("search-query-bench", kOwner, root / "engine");
    const auto started = Clock::now();
    for (std::size_t first = 0; first < messages; first += kMessagesPerChat) index_chat(first);
    if (count("*") != messages) throw std::runtime_error("the engine does not hold every message");
    std::ofstream(done) << messages << '\n';
    std::fprintf(stderr, "indexed %zu messages in %.0f s\n", messages,
                 std::chrono::duration<double>(Clock::now() - started).count());
  }

  void index_chat(std::size_t first) {
    std::string file;
    for (std::size_t i = first; i < std::min(messages, first + kMessagesPerChat); ++i) {
      file += message_line(i);
      file += '\n';
    }
    const fs::path path = chats / ("chat-" + std::to_string(first / kMessagesPerChat) + ".jsonl");
    std::ofstream(path, std::ios::binary) << file;
    common::parser::ChatParser parser(common::parser::SourceKind::codex, common::parser::ParseMode::search);
    if (auto pushed = parser.push(file); !pushed) throw std::runtime_error(pushed.error().message());
    auto chat = parser.finish();
    if (!chat) throw std::runtime_error(chat.error().message());
    const std::string hash = common::blake3_hex(file);
    auto documents = search::prepare_parsed_revision(kOwner, common::parser::SourceKind::codex,
                                                     "guest/" + hash + ".jsonl", hash, std::move(chat).value());
    if (!documents) throw std::runtime_error(documents.error().display());
    (void)engine->run(search::index_prepared_revision(*engine->client, kOwner, std::move(documents).value(),
                                                      search::kMaxLookupConcurrency));
  }

  search::BufferedResponse query(const std::string& text) {
    return engine->send({http::verb::get,
                         search::QuickwitClient::endpoint_target(engine->index_id + "/search?query=" +
                                                                 search::form_encode(text) + "&max_hits=20&start_offset=0"),
                         {}, {}});
  }

  std::size_t count(const std::string& text) {
    auto answer = engine->send({http::verb::get,
                                search::QuickwitClient::endpoint_target(engine->index_id + "/search?query=" +
                                                                        search::form_encode(text) + "&max_hits=0"),
                                {}, {}});
    return static_cast<std::size_t>(boost::json::parse(answer.body).at("num_hits").to_number<std::uint64_t>());
  }
};

Index& index() {
  static Index i;
  return i;
}

// Two adjacent words of a message, where no sentence ends between them.
std::string picked_phrase(std::mt19937_64& rng, std::size_t messages) {
  for (;;) {
    const std::string text = message_text(rng() % messages);
    const std::size_t start = text.find(' ', rng() % (text.size() / 2));
    if (start == std::string::npos) continue;
    const std::size_t middle = text.find(' ', start + 1);
    const std::size_t end = text.find_first_of(" .", middle + 1);
    if (middle == std::string::npos || text[middle - 1] == '.') continue;
    return text.substr(start + 1, (end == std::string::npos ? text.size() : end) - start - 1);
  }
}

std::string phrase_query(const std::string& phrase) { return "(text:\"" + phrase + "\") AND kind:message"; }

void run_queries(benchmark::State& state, const std::vector<std::string>& queries) {
  Index& i = index();
  std::vector<double> ms;
  std::size_t next = 0;
  for (auto _ : state) {
    const std::string& query = queries[next++ % queries.size()];
    const auto start = Clock::now();
    auto answer = i.query(query);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    benchmark::DoNotOptimize(answer);
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters["messages"] = static_cast<double>(i.messages);
}

void BM_PickedPhrases(benchmark::State& state) {
  std::mt19937_64 rng(7);
  std::vector<std::string> queries;
  for (int q = 0; q < 300; ++q) queries.push_back(phrase_query(picked_phrase(rng, index().messages)));
  run_queries(state, queries);
}
BENCHMARK(BM_PickedPhrases)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

// The local search's form: every word its own term.
void BM_PickedWords(benchmark::State& state) {
  std::mt19937_64 rng(8);
  std::vector<std::string> queries;
  for (int q = 0; q < 300; ++q) {
    queries.push_back("(" + search::text_query(picked_phrase(rng, index().messages)) + ") AND kind:message");
  }
  run_queries(state, queries);
}
BENCHMARK(BM_PickedWords)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<std::string> common_phrases() {
  std::vector<std::string> phrases;
  for (std::size_t a = 0; a < 4; ++a) {
    for (std::size_t b = 0; b < 4; ++b) {
      if (a != b) phrases.push_back(word(a) + " " + word(b));
    }
  }
  return phrases;
}

void BM_CommonWordPhrases(benchmark::State& state) {
  std::vector<std::string> queries;
  for (const auto& phrase : common_phrases()) queries.push_back(phrase_query(phrase));
  run_queries(state, queries);
}
BENCHMARK(BM_CommonWordPhrases)->Iterations(24)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same phrases counted over the chat files by ripgrep, when it is installed: on one thread
// (`-j1`, argument 1) and on all of them (argument 0, ripgrep's own choice).
void BM_CommonWordPhrasesRipgrep(benchmark::State& state) {
  if (std::system("command -v rg >/dev/null 2>&1") != 0) {
    state.SkipWithError("rg is not installed");
    return;
  }
  const Index& i = index();
  const auto phrases = common_phrases();
  const std::string threads = state.range(0) > 0 ? "-j" + std::to_string(state.range(0)) + " " : "";
  std::vector<double> ms;
  std::size_t next = 0;
  for (auto _ : state) {
    const std::string command = "rg " + threads + "-c -F '" + phrases[next++ % phrases.size()] + "' '" +
                                i.chats.string() + "' >/dev/null";
    const auto start = Clock::now();
    if (std::system(command.c_str()) < 0) state.SkipWithError("rg did not run");
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
}
BENCHMARK(BM_CommonWordPhrasesRipgrep)->Arg(1)->Arg(0)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AbsentWords(benchmark::State& state) {
  std::vector<std::string> queries;
  for (int q = 0; q < 50; ++q) queries.push_back(phrase_query("wyz" + std::to_string(q)));
  run_queries(state, queries);
}
BENCHMARK(BM_AbsentWords)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// Lookups of 64 message ids, as the worker asks before sending a chat's messages: ids taken from
// the hits of picked phrases, one in eight of a message that is not indexed.
void BM_MessageIdLookup64(benchmark::State& state) {
  Index& i = index();
  std::mt19937_64 rng(9);
  std::vector<std::string> known;
  for (int q = 0; q < 50; ++q) {
    const auto answer = boost::json::parse(i.query(phrase_query(picked_phrase(rng, i.messages))).body);
    for (const auto& hit : answer.at("hits").as_array()) {
      known.emplace_back(hit.at("message_id").as_string());
    }
  }
  std::vector<double> ms;
  for (auto _ : state) {
    std::vector<std::string> ids;
    for (int k = 0; k < 64; ++k) {
      if (rng() % 8 != 0) {
        ids.push_back(known[rng() % known.size()]);
      } else {
        ids.emplace_back("absent-");
        ids.back() += std::to_string(rng());
      }
    }
    const std::string body = search::message_id_lookup_body(ids);
    const auto start = Clock::now();
    auto answer = i.engine->send({http::verb::post, search::QuickwitClient::endpoint_target(i.engine->index_id + "/search"),
                                  "application/json", body});
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    benchmark::DoNotOptimize(answer);
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}
BENCHMARK(BM_MessageIdLookup64)->Iterations(500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return norvane::bench::run_quietly(argc, argv); }
