// The local MCP server beside same-run baselines:
// - ping and tools/list over 4 keep-alive connections, against the stand-in engine's
//   /health/livez over 4 keep-alive connections (throughput and p50);
// - list_project_chats over a 10,000-chat catalog, against the project lookup it starts with.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "async/child_process.h"
#include "bench/quickwit_child.h"
#include "common/tests/temporary_directory.h"
#include "desktop-common/application_store.h"
#include "desktop-common/git_identity.h"
#include "desktop-common/local_mcp/local_mcp_server.h"

namespace {

using namespace norvane;
using namespace norvane::desktop;
namespace fs = std::filesystem;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

constexpr int kConnections = 4;
constexpr int kRequestsPerConnection = 2000;
constexpr int kCatalogChats = 10'000;

double p50_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// One keep-alive HTTP/1.1 connection, used synchronously from one thread.
class KeepAlive {
 public:
  explicit KeepAlive(std::uint16_t port) : port_(port), stream_(context_) {
    stream_.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  }
  // Sends one request and reads its answer; its time in milliseconds.
  double exchange(http::verb verb, const std::string& target, const std::string& body) {
    http::request<http::string_body> request{verb, target, 11};
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    if (verb == http::verb::post) {
      request.set(http::field::content_type, "application/json");
      request.set(http::field::accept, "application/json, text/event-stream");
      request.body() = body;
    }
    request.keep_alive(true);
    request.prepare_payload();
    auto start = Clock::now();
    http::write(stream_, request);
    http::response<http::string_body> response;
    http::read(stream_, buffer_, response);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (response.result_int() != 200)
      throw std::runtime_error(target + " answered " + std::to_string(response.result_int()));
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
  std::vector<std::vector<double>> times(kConnections);
  std::vector<std::thread> threads;
  auto start = Clock::now();
  for (int c = 0; c < kConnections; ++c) {
    threads.emplace_back([&, c] {
      KeepAlive connection(port);
      for (int i = 0; i < kRequestsPerConnection; ++i) times[c].push_back(connection.exchange(verb, target, body));
    });
  }
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& t : times) all.insert(all.end(), t.begin(), t.end());
  return {p50_ms(all), all.size() / seconds};
}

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
  testing::TemporaryDirectory home{"norvane-mcp-bench"};
  fs::path repo = home.path() / "repo";
  ApplicationStore store = ApplicationStore::create();
  boost::asio::io_context context;
  std::unique_ptr<local_mcp::LocalMcpServer> server;
  std::thread thread;

  ServedMcp() {
    fs::create_directories(repo);
    git(repo, {"init", "-q"});
    git(repo, {"commit", "-q", "--allow-empty", "-m", "start"});
    std::string project = project_id(repo).value();
    store.commit([&](StoreData& data) {
      for (int i = 0; i < kCatalogChats; ++i) {
        ChatEntry entry;
        std::string id = "chat-" + std::to_string(i);
        auto source = i % 2 == 0 ? common_api::SourceKind::codex : common_api::SourceKind::claude_code;
        entry.chat_ref = {source, common_api::ChatId::from_str(id).value()};
        entry.source = agent_source(source);
        entry.id = std::string(common_api::to_string(source)) + "/" + id;
        entry.title = "A chat about topic " + std::to_string(i);
        // Every tenth chat belongs to the project; the rest to others.
        entry.project_id = i % 10 == 0 ? project : "path:/elsewhere/" + std::to_string(i % 50);
        entry.modified_at = ModifiedAt{1'700'000'000 + i, 0};
        ApplicationStore::insert_catalog_entry(data, entry.id, entry);
      }
    });
    server = local_mcp::LocalMcpServer::bind(context, 0, store, home.path(), home.path() / "state.json").value();
    boost::asio::co_spawn(context, server->serve(), [](std::exception_ptr, Result<void, DesktopError>) {});
    thread = std::thread([this] { context.run(); });
  }
  ~ServedMcp() {
    server->stop();
    thread.join();
  }
};

std::string rpc(const std::string& method, const std::string& params = "{}") {
  return R"({"jsonrpc":"2.0","id":1,"method":")" + method + R"(","params":)" + params + "}";
}

void BM_Transport(benchmark::State& state) {
  ServedMcp mcp;
  bench::QuickwitChild engine("norvane-mcp-bench-engine");
  for (auto _ : state) {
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
    for (int i = 0; i < kSamples; ++i) {
      auto start = Clock::now();
      benchmark::DoNotOptimize(project_id(mcp.repo));
      lookup.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    KeepAlive connection(mcp.server->port());
    const std::string call = rpc(
        "tools/call", R"({"name":"list_project_chats","arguments":{"project_path":")" + mcp.repo.string() + R"("}})");
    for (int i = 0; i < kSamples; ++i) listing.push_back(connection.exchange(http::verb::post, "/mcp", call));
    if (connection.last_body().find("\"next_offset\":20") == std::string::npos) {
      state.SkipWithError("list_project_chats did not list a full page");
    }
    state.counters["project_id_p50_ms"] = p50_ms(lookup);
    state.counters["list_project_chats_p50_ms"] = p50_ms(listing);
    state.counters["difference_ms"] = p50_ms(listing) - p50_ms(lookup);
  }
}
BENCHMARK(BM_ListProjectChats)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
