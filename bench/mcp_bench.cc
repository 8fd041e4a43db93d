// The local MCP server beside same-run baselines:
// - ping and tools/list over 4 keep-alive connections, against the stand-in engine's
//   /health/livez over 4 keep-alive connections (throughput and p50);
// - list_project_chats over a 10,000-chat catalog, against the project lookup it starts with;
// - the history tools and the panel's local search over NORVANE_BENCH_MESSAGES generated messages
//   (default 1,000,000, one of the chats 200 MB) indexed through the local index into the stand-in
//   engine: search_project_history against the raw engine query it sends, get_message_context on
//   the last chunk of the 200 MB chat, and the panel's local search against its raw engine query.
//   Indexing a million messages takes minutes, so the chats and the engine's state are kept under
//   <build>/bench-cache/mcp-<messages>-<MB> and reused while the engine still holds every message;
//   remove that directory after changing how chats are indexed.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <spdlog/spdlog.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "async/child_process.h"
#include "bench/quickwit_child.h"
#include "bench/quiet_main.h"
#include "common/tests/temporary_directory.h"
#include "desktop-common/discovery/git_identity.h"
#include "desktop-common/history/panel_history_search.h"
#include "desktop-common/local_index/local_index.h"
#include "desktop-common/mcp/local_mcp/local_mcp_server.h"
#include "desktop-common/store/application_store.h"
#include "search/navigation/document_path.h"
#include "search/navigation/search_scope.h"
#include "search/search_query.h"
#include "testing/chat_corpus.h"

namespace {

using namespace norvane;
using namespace norvane::desktop;
namespace fs = std::filesystem;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

constexpr int kConnections = 4;
constexpr int kRequestsPerConnection = 2000;
constexpr int kCatalogChats = 10'000;

// Samples are taken by value, so sorting leaves the caller's order alone. For an even count this
// returns the upper middle: with 8,000 samples, index 4,000. The vector must not be empty.
double p50_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

double p99_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  // The index is size × 99 / 100, rounded down: 200 samples give index 198, the third largest.
  return samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One keep-alive HTTP/1.1 connection, used synchronously from one thread.
class KeepAlive {
 public:
  // context_ is declared before stream_, so it is built first; the stream is constructed on it.
  // The constructor connects at once, and every later exchange reuses that one socket.
  explicit KeepAlive(std::uint16_t port) : port_(port), stream_(context_) {
    stream_.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  }
  // Sends one request and reads its answer; its time in milliseconds.
  double exchange(http::verb verb, const std::string& target, const std::string& body) {
    // Version 11 is HTTP/1.1, the version that supports keep-alive here.
    http::request<http::string_body> request{verb, target, 11};
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    // Only POST carries a body. It sends the JSON-RPC content type and accepts either JSON or an
    // event stream as the answer.
    if (verb == http::verb::post) {
      request.set(http::field::content_type, "application/json");
      request.set(http::field::accept, "application/json, text/event-stream");
      request.body() = body;
    }
    // prepare_payload sets the body length, which the server needs to find where each request ends
    // on a reused connection.
    request.keep_alive(true);
    request.prepare_payload();
    // The timer starts after the request is built, so each sample covers only writing it and
    // reading the whole answer.
    auto start = Clock::now();
    http::write(stream_, request);
    http::response<http::string_body> response;
    // buffer_ outlives the call, so any bytes read past this answer stay for the next read on the
    // same connection.
    http::read(stream_, buffer_, response);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // A status other than 200 throws with the target and the code, which ends the benchmark
    // instead of timing error answers.
    if (response.result_int() != 200)
      throw std::runtime_error(target + " answered " + std::to_string(response.result_int()));
    // Only the last body is kept. Callers look at it once, after their loop.
    last_body_ = std::move(response.body());
    return ms;
  }
  const std::string& last_body() const { return last_body_; }

 private:
  std::uint16_t port_;
  boost::asio::io_context context_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::string last_body_;
};

struct LoadResult {
  double p50_ms = 0;
  double requests_per_second = 0;
};

// `kRequestsPerConnection` requests on each of `kConnections` connections at once.
LoadResult load(std::uint16_t port, http::verb verb, const std::string& target, const std::string& body) {
  // Each thread writes only its own times[c] and owns its connection, so no lock is needed.
  // Throughput is all requests over the wall time, connecting included: 8,000 requests in 2 s give
  // 4,000 per second.
  std::vector<std::vector<double>> times(kConnections);
  std::vector<std::thread> threads;
  auto start = Clock::now();
  for (int c = 0; c < kConnections; ++c) {
    // c is captured by value because the loop variable changes while the threads run.
    threads.emplace_back([&, c] {
      KeepAlive connection(port);
      for (int i = 0; i < kRequestsPerConnection; ++i) times[c].push_back(connection.exchange(verb, target, body));
    });
  }
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& t : times) all.insert(all.end(), t.begin(), t.end());
  // The median is taken over all four connections' samples pooled together.
  return {p50_ms(all), all.size() / seconds};
}

// The -c options give git an identity, a branch name and unsigned commits, so it works without any
// user configuration. A failure to start, a timeout after 30 s or a nonzero exit throws.
void git(const fs::path& dir, std::vector<std::string> args) {
  async::Command command;
  command.program = "git";
  command.args = {"-C", dir.string(),
                  "-c", "user.name=Bench",
                  "-c", "user.email=bench@example.com",
                  "-c", "init.defaultBranch=main",
                  "-c", "commit.gpgsign=false"};
  command.args.insert(command.args.end(), args.begin(), args.end());
  auto run = async::run_with_timeout(command, std::chrono::seconds(30));
  if (!run || !run->status || !run->status->success()) throw std::runtime_error("git failed");
}

// The local MCP server over a catalog of `kCatalogChats` chats of one Git project, on its own thread.
struct ServedMcp {
  // Members are built in declaration order: repo needs home, and server needs context and store.
  // The destructor stops the server and joins the thread before any of them is destroyed.
  testing::TemporaryDirectory home{"norvane-mcp-bench"};
  fs::path repo = home.path() / "repo";
  ApplicationStore store = ApplicationStore::create();
  boost::asio::io_context context;
  std::unique_ptr<local_mcp::LocalMcpServer> server;
  std::thread thread;

  ServedMcp() {
    fs::create_directories(repo);
    // The init and an empty commit give the directory a repository with one commit before
    // project_id is asked for it.
    git(repo, {"init", "-q"});
    git(repo, {"commit", "-q", "--allow-empty", "-m", "start"});
    std::string project = project_id(repo).value();
    // All 10,000 catalog entries go into a single store commit.
    store.commit([&](StoreData& data) {
      for (int i = 0; i < kCatalogChats; ++i) {
        ChatEntry entry;
        std::string id = "chat-" + std::to_string(i);
        // Even numbers are Codex chats and odd ones Claude Code, so the project's chats (every
        // tenth number, all even) are all Codex chats.
        auto source = i % 2 == 0 ? common_api::SourceKind::codex : common_api::SourceKind::claude_code;
        entry.chat_ref = {source, common_api::ChatId::from_str(id).value()};
        entry.source = agent_source(source);
        entry.id = std::string(common_api::to_string(source)) + "/" + id;
        entry.title = "A chat about topic " + std::to_string(i);
        // Every tenth chat belongs to the project; the rest to others.
        entry.project_id = i % 10 == 0 ? project : "path:/elsewhere/" + std::to_string(i % 50);
        // Each chat gets a distinct modification time, rising with its number.
        entry.modified_at = ModifiedAt{1'700'000'000 + i, 0};
        ApplicationStore::insert_catalog_entry(data, entry.id, entry);
      }
    });
    // Port 0 lets the system choose a free port; the benchmarks read it back with port().
    server = local_mcp::LocalMcpServer::bind(context, 0, store, home.path(), home.path() / "state.json").value();
    // The completion handler ignores both the exception and the result.
    boost::asio::co_spawn(context, server->serve(), [](std::exception_ptr, Result<void, DesktopError>) {});
    // The context runs on its own thread, so the benchmark thread's blocking requests can be
    // answered while they wait.
    thread = std::thread([this] { context.run(); });
  }
  ~ServedMcp() {
    // stop() comes before join(), so the serve loop can end and context.run() can return.
    server->stop();
    thread.join();
  }
};

// Every request has id 1. The method and params are pasted in unescaped, so params must already be
// valid JSON text.
std::string rpc(const std::string& method, const std::string& params = "{}") {
  return R"({"jsonrpc":"2.0","id":1,"method":")" + method + R"(","params":)" + params + "}";
}

void BM_Transport(benchmark::State& state) {
  ServedMcp mcp;
  bench::QuickwitChild engine("norvane-mcp-bench-engine");
  for (auto _ : state) {
    // Each of the three loads is 8,000 requests. The engine's liveness check is the bare-HTTP
    // baseline that the two ratios below divide by.
    auto livez = load(engine.client->port(), http::verb::get, "/health/livez", "");
    auto ping = load(mcp.server->port(), http::verb::post, "/mcp", rpc("ping"));
    auto tools = load(mcp.server->port(), http::verb::post, "/mcp", rpc("tools/list"));
    state.counters["engine_livez_p50_ms"] = livez.p50_ms;
    state.counters["engine_livez_req_per_s"] = livez.requests_per_second;
    state.counters["ping_p50_ms"] = ping.p50_ms;
    state.counters["ping_req_per_s"] = ping.requests_per_second;
    state.counters["tools_list_p50_ms"] = tools.p50_ms;
    state.counters["tools_list_req_per_s"] = tools.requests_per_second;
    state.counters["ping_vs_livez"] = ping.requests_per_second / livez.requests_per_second;
    state.counters["tools_list_vs_livez"] = tools.requests_per_second / livez.requests_per_second;
  }
}
BENCHMARK(BM_Transport)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListProjectChats(benchmark::State& state) {
  ServedMcp mcp;
  constexpr int kSamples = 100;
  for (auto _ : state) {
    std::vector<double> lookup, listing;
    // One connection serves all samples, so connecting is timed in none of them.
    KeepAlive connection(mcp.server->port());
    const std::string call = rpc(
        "tools/call", R"({"name":"list_project_chats","arguments":{"project_path":")" + mcp.repo.string() + R"("}})");
    // Sample by sample, so both see the same load on a shared machine.
    for (int i = 0; i < kSamples; ++i) {
      auto start = Clock::now();
      benchmark::DoNotOptimize(project_id(mcp.repo));
      lookup.push_back(ms_since(start));
      listing.push_back(connection.exchange(http::verb::post, "/mcp", call));
    }
    // The project has 1,000 chats (every tenth of 10,000). A full first page of twenty therefore
    // reports a next offset of 20.
    if (connection.last_body().find("\"next_offset\":20") == std::string::npos) {
      state.SkipWithError("list_project_chats did not list a full page");
    }
    state.counters["project_id_p50_ms"] = p50_ms(lookup);
    state.counters["list_project_chats_p50_ms"] = p50_ms(listing);
    // This is a difference of medians, not the median of the per-sample differences.
    state.counters["difference_ms"] = p50_ms(listing) - p50_ms(lookup);
  }
}
BENCHMARK(BM_ListProjectChats)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The history tools over a million messages ----

std::size_t history_messages() {
  // A missing, non-numeric, zero or negative value falls back to 1,000,000.
  const char* text = std::getenv("NORVANE_BENCH_MESSAGES");
  const long value = text ? std::strtol(text, nullptr, 10) : 0;
  return value > 0 ? static_cast<std::size_t>(value) : 1'000'000;
}

std::size_t large_chat_bytes() {
  const char* text = std::getenv("NORVANE_BENCH_NAVIGATION_MB");
  const long value = text ? std::strtol(text, nullptr, 10) : 0;
  // Megabytes shift left by 20 into bytes: the default 200 gives 209,715,200.
  return static_cast<std::size_t>(value > 0 ? value : 200) << 20;
}

constexpr std::size_t kMessagesPerChat = 1000;
constexpr std::size_t kTopics = 1000;
constexpr const char* kQueryWords[] = {"build", "header", "ctest", "missing", "fails", "run", "fix", "again"};

// Worked example: i = 3 and a draw of 2 give (23,757 + 2) % 1,000 = 759, so " topic759". The
// leading space keeps the topic a separate word after random text.
std::string topic(std::mt19937_64& rng, std::uint64_t i) {
  return " topic" + std::to_string((i * 7919 + rng() % 7) % kTopics);
}

enum class Line { message, shell, shell_output, patch, patch_output, own_call, own_output };

// A turn of twenty lines: twelve messages, a shell command and its output, a patch and its
// output, another shell command and its output, and in one turn of five a call of our own search
// tool and its output (which the search hides) where the others have two more messages.
Line line_kind(std::uint64_t i) {
  // own holds for i % 100 from 80 to 99, the last twenty-line turn in every hundred.
  const bool own = i % 100 >= 80;
  // Worked examples: i = 95 gives 15 and patch_output; i = 98 is own and gives own_call; i = 38 is
  // not own, so 18 gives an ordinary message.
  switch (i % 20) {
    case 12:
    case 16:
      return Line::shell;
    case 13:
    case 17:
      return Line::shell_output;
    case 14:
      return Line::patch;
    case 15:
      return Line::patch_output;
    case 18:
      return own ? Line::own_call : Line::message;
    case 19:
      return own ? Line::own_output : Line::message;
    default:
      return Line::message;
  }
}

// One Codex line: messages of about `length` bytes and tool outputs of up to three times that,
// each naming one of `kTopics` topics, so that the benchmark's queries hit tool outputs about as
// often as messages.
std::string history_line(std::mt19937_64& rng, std::uint64_t i, std::size_t length) {
  std::string line = R"({"timestamp":")" + testing::timestamp(i) + R"(","type":"response_item","payload":)";
  const std::string id = std::to_string(i);
  // Rounding down to even pairs each call with the output on the next line: 12/13, 14/15, 16/17
  // and 18/19 share an id, so i = 113 gives call_112.
  const std::string call = "call_" + std::to_string(i - i % 2);
  switch (line_kind(i)) {
    case Line::shell:
      // The arguments are a JSON string that itself holds JSON, which is why the inner quotes
      // appear as escaped quotes in the raw literal.
      line += R"({"type":"function_call","id":"f)" + id + R"(","call_id":")" + call +
              R"(","name":"shell","arguments":"{\"command\":[\"rg\",\")" + topic(rng, i) + R"(\"]}"})";
      break;
    case Line::shell_output:
      line += R"({"type":"function_call_output","call_id":")" + call + R"(","output":"{\"ok\":true,\"lines\":[\")" +
              testing::random_text(rng, 3 * length) + topic(rng, i) + R"(\"]}"})";
      break;
    case Line::patch:
      line += R"({"type":"custom_tool_call","id":"c)" + id + R"(","call_id":")" + call +
              R"(","name":"apply_patch","input":")" + testing::random_text(rng, length) + topic(rng, i) +
              R"(","status":"completed"})";
      break;
    case Line::patch_output:
      line += R"({"type":"custom_tool_call_output","call_id":")" + call + R"(","output":"Success. Updated: )" +
              testing::random_text(rng, length / 4) + topic(rng, i) + R"("})";
      break;
    case Line::own_call:
      line += R"({"type":"function_call","id":"f)" + id + R"(","call_id":")" + call +
              R"(","name":"search_project_history","namespace":"mcp__norvane","arguments":"{\"query\":\")" +
              topic(rng, i) + R"(\"}"})";
      break;
    case Line::own_output:
      line += R"({"type":"function_call_output","call_id":")" + call + R"(","output":"{\"results\":[\")" +
              testing::random_text(rng, length) + topic(rng, i) + R"(\"]}"})";
      break;
    case Line::message: {
      // Roles alternate by parity: even lines are user input text and odd lines assistant output
      // text.
      const bool user = i % 2 == 0;
      line += R"({"type":"message","id":"m)" + id + R"(","role":")" + (user ? "user" : "assistant") +
              R"(","content":[{"type":")" + (user ? "input_text" : "output_text") + R"(","text":")" +
              testing::random_text(rng, length) + topic(rng, i) + R"("}]})";
      break;
    }
  }
  // The line closes the outer object, and the newline ends it as one line of the chat file.
  line += "}\n";
  return line;
}

// Writes a Codex chat of `lines` lines (or, with `bytes`, of at least that many bytes); its line count.
std::uint64_t write_history_chat(const fs::path& path, const std::string& id, std::uint64_t seed, std::size_t length,
                                 std::uint64_t lines, std::uint64_t bytes = 0) {
  // The seed is per chat, so regenerating a chat writes identical text.
  std::mt19937_64 rng(seed);
  std::ofstream out(path, std::ios::binary);
  std::string text = testing::codex_session_meta(id);
  // written starts at the metadata's size, so a byte bound counts that line too.
  std::uint64_t written = text.size();
  std::uint64_t count = 0;
  // With a byte bound, lines is ignored and writing stops at the first line that reaches the
  // bound. Without one, exactly `lines` lines are written.
  for (std::uint64_t i = 0; bytes ? written < bytes : count < lines; ++i, ++count) {
    std::string line = history_line(rng, i, length);
    written += line.size();
    text += line;
    // The buffer is flushed past 8 MiB, so a 200 MB chat is never held whole in memory.
    if (text.size() > (8 << 20)) {
      out << text;
      text.clear();
    }
  }
  out << text;
  // The count leaves out the metadata line.
  return count;
}

LocalTrace history_trace(const std::string& id, const fs::path& path) {
  // The mtime and size come from stat, as discovery would record them. The nanosecond part of the
  // time is kept as well.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("missing chat " + path.string());
  LocalTrace trace;
  trace.source = common_api::SourceKind::codex;
  trace.chat_id = common_api::ChatId::from_str(id).value();
  trace.path = path.string();
  trace.title = id;
  trace.modified = ModifiedAt{info.st_mtim.tv_sec, static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
  trace.size = static_cast<std::uint64_t>(info.st_size);
  return trace;
}

// The generated chats, indexed as the guest's history, kept between runs.
struct HistoryCorpus {
  fs::path root;
  std::size_t messages = history_messages();
  std::optional<bench::QuickwitChild> engine;
  std::optional<LocalIndex> index;
  std::vector<LocalTrace> traces;
  std::string large_id = testing::chat_uuid(0);
  fs::path large_path;

  HistoryCorpus() {
    // The build directory is taken as two levels above this executable, found through Linux's
    // /proc/self/exe.
    const fs::path build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
    // The message count and the large chat's size are both in the name, so changing either
    // variable uses a separate cache.
    root = build / "bench-cache" / ("mcp-tools-" + std::to_string(messages) + "-" + std::to_string(large_chat_bytes() >> 20) + "MB");
    large_path = root / "chats" / (large_id + ".jsonl");
    const fs::path done = root / "complete";
    // The marker file is written only after a full check. It holds the number of chats and the
    // number of documents the engine held then.
    if (fs::exists(done)) {
      std::size_t chats = 0;
      std::size_t held = 0;
      std::ifstream(done) >> chats >> held;
      // The kept engine state is reopened and each trace is rebuilt by stat-ing its chat file
      // again.
      open();
      for (std::size_t c = 0; c < chats; ++c) {
        const std::string id = testing::chat_uuid(c);
        traces.push_back(history_trace(id, root / "chats" / (id + ".jsonl")));
      }
      // The cache is reused only if the engine still counts exactly the recorded documents.
      // Otherwise the index is dropped before the engine it talks to, and everything is rebuilt.
      if (count("*") == held) return;
      std::fprintf(stderr, "the kept index is incomplete; indexing again\n");
      index.reset();
      engine.reset();
      traces.clear();
    }
    // Stale chats and engine state are removed first, so the new index starts empty.
    fs::remove_all(root);
    fs::create_directories(root / "chats");
    fs::create_directories(root / "engine");
    const auto started = Clock::now();
    // The large chat comes first, with seed 1 and messages of about 1,000 bytes, bounded by bytes.
    // Its line count also counts toward the requested messages.
    std::uint64_t lines = write_history_chat(large_path, large_id, 1, 1000, 0, large_chat_bytes());
    traces.push_back(history_trace(large_id, large_path));
    // The other chats hold at most 1,000 lines, with the last taking the rest. With 2,500 messages
    // and a large chat of 1,200 lines, that gives two more chats of 1,000 and 300.
    for (std::size_t c = 1; lines < messages; ++c) {
      const std::string id = testing::chat_uuid(c);
      const fs::path path = root / "chats" / (id + ".jsonl");
      lines += write_history_chat(path, id, c + 1, 280, std::min<std::uint64_t>(kMessagesPerChat, messages - lines));
      traces.push_back(history_trace(id, path));
    }
    std::fprintf(stderr, "wrote %zu chats in %.0f s\n", traces.size(), ms_since(started) / 1000);
    open();
    // Traces are indexed fifty per call, and any failure throws before the marker is written.
    for (std::size_t first = 0; first < traces.size(); first += 50) {
      std::vector<LocalTrace> slice(traces.begin() + first, traces.begin() + std::min(traces.size(), first + 50));
      auto report = engine->run(index->index_traces(std::move(slice)));
      if (!report) throw std::runtime_error(report.error().chain());
    }
    // Every document the chats make, as the indexing cuts them into messages and chunks. A message
    // id names a record by its own id and bytes, not by its chat, so a line that two chats hold
    // alike (a short shell call, say) is one document.
    std::unordered_set<std::string> ids;
    // Each chat is read whole and cut into units the way indexing cuts it. The set counts distinct
    // message ids, since shared lines make one document.
    for (const LocalTrace& trace : traces) {
      std::ifstream in(trace.path, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      auto units = search::navigation::normalized(boost::uuids::uuid{}, common::parser::SourceKind::codex, text);
      if (!units) throw std::runtime_error(units.error().chain());
      for (const auto& unit : *units) ids.insert(unit.message_id);
    }
    const std::size_t documents = ids.size();
    const std::size_t held = count("*");
    // On a mismatch nothing is marked complete, so the next run builds everything again.
    if (held != documents) {
      throw std::runtime_error("the engine holds " + std::to_string(held) + " documents of " +
                               std::to_string(documents) + " for " + std::to_string(lines) + " lines");
    }
    std::ofstream(done) << traces.size() << ' ' << held << '\n';
    std::fprintf(stderr, "indexed %llu lines (%zu documents) in %.0f s\n", static_cast<unsigned long long>(lines), held,
                 ms_since(started) / 1000);
  }

  void open() {
    // The engine's data lives under the cache root, so it survives the process. The index's state
    // file sits beside it.
    engine.emplace("mcp-bench-history", boost::uuids::uuid{}, root / "engine");
    auto opened = LocalIndex::new_with_index_heap(engine->process->endpoint(), root / "engine" / "state.search",
                                                  common_api::Uuid{}, 128'000'000);
    if (!opened) throw std::runtime_error(opened.error().chain());
    index.emplace(std::move(opened).value());
  }

  // The query is form-encoded into the engine's search URL. count() asks for zero hits, because it
  // only reads the total.
  std::string search_target(const std::string& query, std::uint64_t hits) const {
    return search::QuickwitClient::endpoint_target(engine->index_id + "/search") + "?query=" + search::form_encode(query) +
           "&max_hits=" + std::to_string(hits) + "&start_offset=0";
  }

  std::size_t count(const std::string& query) {
    auto answer = engine->send({http::verb::get, search_target(query, 0), {}, {}});
    // at() throws if the answer has no num_hits field.
    return static_cast<std::size_t>(boost::json::parse(answer.body).at("num_hits").to_number<std::uint64_t>());
  }

  // The history path of the last chunk of the large chat.
  std::string last_chunk_path() const {
    std::ifstream in(large_path, std::ios::binary);
    // Only the last 64 KiB is read, so the final line must fit within it. The lines written here
    // are a few kilobytes at most.
    in.seekg(-(64 << 10), std::ios::end);
    std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Every line ends in a newline. end is that final newline, and the search for the previous
    // newline starts just before it, so for a tail of "…\nLAST\n" the substring is "LAST\n".
    const std::size_t end = tail.size() - 1;
    const std::size_t start = tail.rfind('\n', end - 1) + 1;
    auto units = search::navigation::normalized(boost::uuids::uuid{}, common::parser::SourceKind::codex,
                                                tail.substr(start, end - start + 1));
    if (!units || units->empty()) throw std::runtime_error("no chunk at the end of the large chat");
    // The last unit of the line is the chat's last chunk. Its path is the agent, the chat id and
    // the message id.
    return "/codex/" + large_id + "/" + units->back().message_id;
  }
};

HistoryCorpus& history_corpus() {
  // The corpus is built once, on first use, and shared by the three history benchmarks. Building
  // it may take minutes.
  static HistoryCorpus corpus;
  return corpus;
}

// Two-word queries of a topic and a common word: a few hundred matching messages each.
std::vector<std::string> history_queries() {
  std::vector<std::string> queries;
  for (std::size_t q = 0; q < 200; ++q) {
    // Stepping by 37 modulo 1,000 spreads the topics: q = 0 gives topic0, q = 1 topic37, q = 27
    // topic999. The words cycle through the eight common words.
    queries.push_back("topic" + std::to_string(q * 37 % kTopics) + " " + kQueryWords[q % std::size(kQueryWords)]);
  }
  return queries;
}

constexpr int kStateChats = 20'000;

// The state file of a user with `kStateChats` chats, which the tools consult on every call.
void write_state(const fs::path& path) {
  DesktopState state;
  // Every fifth entry is Codex and the rest Claude Code. Their chat numbers start at 1,000,000,
  // apart from the numbers the corpus chats use.
  for (int i = 0; i < kStateChats; ++i) {
    StoredTrace trace;
    trace.source = i % 5 == 4 ? common_api::SourceKind::codex : common_api::SourceKind::claude_code;
    trace.chat_id = common_api::ChatId::from_str(testing::chat_uuid(1'000'000 + i)).value();
    trace.original_path = "/home/dev/.claude/projects/-home-dev-project" + std::to_string(i % 40) + "/" +
                          testing::chat_uuid(1'000'000 + i) + ".jsonl";
    trace.project = "/home/dev/project" + std::to_string(i % 40);
    trace.title = "A chat about topic " + std::to_string(i);
    // Indexed, not backed up: the user is signed out.
    trace.indexed_observation = FileObservation{static_cast<std::uint64_t>(40'000 + i), 1'700'000'000, 0};
    trace.indexed_hash = common_api::ContentHash::from_str(std::string(64, 'a')).value();
    trace.indexed_messages = 120;
    state.traces.emplace(catalog_key(trace.source, trace.chat_id.str()), std::move(trace));
  }
  state.index_receipt_version = 1;
  // A failed save throws, since the tools could not read a state file that was never written.
  if (auto saved = state.save(path); !saved) throw std::runtime_error(saved.error().to_error().chain());
}

// The local MCP server over the corpus, signed out (so the guest's history is searched and no
// online request is made), on its own thread.
struct HistoryMcp {
  // Binding the corpus first means the engine and index exist before the server is told to use
  // them.
  HistoryCorpus& corpus = history_corpus();
  testing::TemporaryDirectory home{"norvane-mcp-bench-history"};
  NorvaneClient client = NorvaneClient::create_ephemeral("http://127.0.0.1:9").value();
  boost::asio::io_context context;
  std::unique_ptr<local_mcp::LocalMcpServer> server;
  std::thread thread;

  HistoryMcp() {
    write_state(home.path() / "state.json");
    server = local_mcp::LocalMcpServer::bind(context, 0, client.store(), home.path(), home.path() / "state.json").value();
    // The client and local index are attached before serve() is spawned, so every call sees both.
    server->mcp().set_client(client);
    server->mcp().with_local_index(*corpus.index);
    boost::asio::co_spawn(context, server->serve(), [](std::exception_ptr, Result<void, DesktopError>) {});
    thread = std::thread([this] { context.run(); });
  }
  ~HistoryMcp() {
    server->stop();
    thread.join();
  }
};

// arguments must already be JSON text; it is pasted in unescaped.
std::string tool_call(const std::string& name, const std::string& arguments) {
  return rpc("tools/call", R"({"name":")" + name + R"(","arguments":)" + arguments + "}");
}

// Only quotes and backslashes are escaped, so the text must hold no control characters. The
// queries and paths here hold none.
std::string json_string(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

void BM_SearchProjectHistory(benchmark::State& state) {
  HistoryMcp mcp;
  HistoryCorpus& corpus = mcp.corpus;
  const auto queries = history_queries();
  for (auto _ : state) {
    KeepAlive connection(mcp.server->port());
    std::vector<double> tool, engine;
    for (const std::string& text : queries) {
      common_api::HistorySearchRequest request;
      request.query = text;
      request.limit = 10;
      // The same scope query the tool would build for a limit of 10. The engine time below is for
      // sending it directly.
      const std::string query = search::navigation::search_scope(boost::uuids::uuid{}, request, 0).value();
      auto start = Clock::now();
      // For each query the engine is timed first and then the tool, back to back, so both see the
      // same load.
      benchmark::DoNotOptimize(corpus.engine->send({http::verb::get, corpus.search_target(query, 40), {}, {}}));
      engine.push_back(ms_since(start));
      tool.push_back(connection.exchange(
          http::verb::post, "/mcp",
          tool_call("search_project_history", R"({"query":)" + json_string(text) + R"(,"limit":10})")));
      // An error or a result with no Codex path aborts the run. The early return leaves all
      // counters unset.
      if (connection.last_body().find("\"isError\":true") != std::string::npos ||
          connection.last_body().find("\"path\":\"/codex/") == std::string::npos) {
        state.SkipWithError(("search_project_history found nothing: " + connection.last_body().substr(0, 300)).c_str());
        return;
      }
    }
    state.counters["messages"] = static_cast<double>(corpus.messages);
    state.counters["tool_p50_ms"] = p50_ms(tool);
    state.counters["tool_p99_ms"] = p99_ms(tool);
    state.counters["engine_p50_ms"] = p50_ms(engine);
    state.counters["engine_p99_ms"] = p99_ms(engine);
    state.counters["p50_difference_ms"] = p50_ms(tool) - p50_ms(engine);
    // The bound is reported, not checked: an engine p99 of 20 ms gives 1.5 × 20 + 50 = 80 ms.
    state.counters["p99_bound_ms"] = 1.5 * p99_ms(engine) + 50;
  }
}
BENCHMARK(BM_SearchProjectHistory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetMessageContext(benchmark::State& state) {
  HistoryMcp mcp;
  const std::string path = mcp.corpus.last_chunk_path();
  constexpr int kSamples = 200;
  for (auto _ : state) {
    KeepAlive connection(mcp.server->port());
    // The same path is asked for twice, once as it is and once with "#/raw" appended. The counter
    // name comes from whether the suffix is empty.
    for (const char* pointer : {"", "#/raw"}) {
      std::vector<double> times;
      const std::string call = tool_call("get_message_context", R"({"path":)" + json_string(path + pointer) + "}");
      for (int i = 0; i < kSamples; ++i) times.push_back(connection.exchange(http::verb::post, "/mcp", call));
      // Only the last answer of the 200 samples is checked for an error.
      if (connection.last_body().find("\"isError\":true") != std::string::npos) {
        state.SkipWithError(("get_message_context failed: " + connection.last_body().substr(0, 300)).c_str());
        return;
      }
      state.counters[std::string(*pointer ? "raw" : "value") + "_p50_ms"] = p50_ms(times);
    }
    // The chat size is given in decimal megabytes.
    state.counters["chat_MB"] = static_cast<double>(fs::file_size(mcp.corpus.large_path)) / 1e6;
  }
}
BENCHMARK(BM_GetMessageContext)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The panel's search of local chats only, against the engine request it makes.
void BM_PanelLocalSearch(benchmark::State& state) {
  HistoryCorpus& corpus = history_corpus();
  testing::TemporaryDirectory home{"norvane-mcp-bench-panel"};
  NorvaneClient client = NorvaneClient::create_ephemeral("http://127.0.0.1:9").value();
  // The state path lies in a fresh temporary directory where no state file is written.
  auto search = make_history_search(client, home.path() / "state.json", *corpus.index);
  const auto queries = history_queries();
  constexpr std::uint8_t kLimit = 20;
  for (auto _ : state) {
    std::vector<double> panel, engine;
    for (const std::string& text : queries) {
      // The query the panel sends for this text with no filters, built here so it can be timed
      // against the engine directly.
      const std::string query = search::project_search_query(text, {}, boost::uuids::uuid{}, std::nullopt).value();
      auto start = Clock::now();
      benchmark::DoNotOptimize(corpus.engine->send({http::verb::get, corpus.search_target(query, kLimit), {}, {}}));
      engine.push_back(ms_since(start));
      start = Clock::now();
      // The panel's search is driven through the engine's run, like the other asynchronous calls
      // here.
      auto found = corpus.engine->run(search->search(text, AllChatsScope{ChatFilter::local}, kLimit));
      panel.push_back(ms_since(start));
      if (!found || found->messages.empty()) {
        // An empty result counts as a failure as much as an error does. An error's text is added
        // to the message.
        state.SkipWithError(("panel search found nothing: " + (found ? std::string() : found.error())).c_str());
        return;
      }
    }
    state.counters["panel_p50_ms"] = p50_ms(panel);
    state.counters["engine_p50_ms"] = p50_ms(engine);
    state.counters["p50_difference_ms"] = p50_ms(panel) - p50_ms(engine);
  }
}
BENCHMARK(BM_PanelLocalSearch)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// run_quietly runs the registered benchmarks from argc and argv.
int main(int argc, char** argv) { return norvane::bench::run_quietly(argc, argv); }
