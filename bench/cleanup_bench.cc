// Cleanup removal of 1,000 eligible chats of 50 KB each against the in-process stand-in online
// service: every chat hashed, downloaded again and compared, then removed. Reports chats/s and
// MB/s, and how many times lsof ran (it must run exactly twice: once before verification and
// once before removal, however many chats there are). The real lsof and pgrep run, through
// wrappers that count their runs.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "async/runtime.h"
#include "common/base64url.h"
#include "common/blake3_hasher.h"
#include "common/codec/text.h"
#include "desktop-common/account/norvane_client.h"
#include "desktop-common/cleanup/cleanup.h"
#include "online-service/crypto.h"
#include "online-service/records.h"
#include "online-service/tests/online_stand_in.h"

namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using namespace norvane;

constexpr std::size_t kChats = 1000;
constexpr std::size_t kChatBytes = 50'000;

// Runs the awaitable to completion and unwraps only block_on's own result; a T that is itself a
// result, like the cleanup report, is still checked by the caller.
template <typename T>
T block(async::Runtime& runtime, boost::asio::awaitable<T> body) {
  return std::move(runtime.block_on(std::move(body))).value();
}

// The request is passed as a coroutine parameter, so the frame keeps its own copy across
// suspension instead of referring to a caller's local.
desktop::HttpResponse send(async::Runtime& runtime, const desktop::HttpClient& client, desktop::HttpRequest request) {
  return block(runtime, [](const desktop::HttpClient& c, desktop::HttpRequest r)
                            -> boost::asio::awaitable<desktop::HttpResponse> {
    co_return std::move(co_await c.send(r)).value();
  }(client, std::move(request)));
}

// A refresh token from the stand-in's identity service, got the way a browser sign-in gets one.
std::string refresh_token(async::Runtime& runtime, const online_service::testing::OnlineStandIn& stand_in) {
  auto client = desktop::HttpClient::create().value();
  // The challenge is the base64url SHA-256 of this verifier, as the S256 method named in the URL
  // requires, and the token exchange below must send this same verifier.
  std::string verifier(43, 'v');
  std::string challenge = common::base64url_encode(online_service::sha256(verifier));
  auto authorized = send(runtime, client,
                         {http::verb::get,
                          stand_in.identity_origin() +
                              "/user_management/authorize?client_id=client_standin&redirect_uri=http%3A%2F%2F127.0.0.1"
                              "%3A9%2Fauth%2Fcallback&response_type=code&provider=authkit&state=s1&code_challenge=" +
                              challenge + "&code_challenge_method=S256",
                          {}, {}, {}});
  std::string location(authorized.headers[http::field::location]);
  // The code runs from just after code= to the next &, or to the end of the Location when no other
  // parameter follows it.
  auto at = location.find("code=") + 5;
  std::string code = location.substr(at, location.find('&', at) - at);
  auto granted = send(runtime, client,
                      {http::verb::post, stand_in.identity_origin() + "/user_management/authenticate", {}, "application/json",
                       R"({"grant_type":"authorization_code","code":")" + code + R"(","code_verifier":")" + verifier +
                           R"(","client_id":"client_standin"})"});
  return common::codec::read_text<online_service::AuthenticateResponse>(granted.body).value().refresh_token;
}

// Each run of the script appends one line to the count file and then execs the real tool with the
// same arguments, so the tool's output and exit status pass through unchanged.
void write_counting_wrapper(const fs::path& path, const std::string& tool, const fs::path& count) {
  std::ofstream(path) << "#!/bin/sh\necho run >> '" << count.string() << "'\nexec " << tool << " \"$@\"\n";
  fs::permissions(path, fs::perms::owner_all);
}

// A count file that was never created reads as zero lines.
std::size_t lines_in(const fs::path& path) {
  std::ifstream in(path);
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

void BM_CleanupSelected(benchmark::State& state) {
  std::string pattern = "/tmp/norvane-cleanup-bench-XXXXXX";
  fs::path root = ::mkdtemp(pattern.data());
  online_service::testing::OnlineStandIn stand_in(root / "online");
  async::Runtime runtime(2);
  auto client = desktop::NorvaneClient::create_ephemeral(stand_in.api_origin(), {stand_in.identity_origin(), {}}).value();
  (void)block(runtime, client.store_refresh_token(refresh_token(runtime, stand_in)));
  auto account = block(runtime, client.backup_account()).value();
  auto control = desktop::HttpClient::create().value();

  fs::path home = root / "home";
  fs::path project = home / ".claude" / "projects" / "proj";
  fs::create_directories(project);
  desktop::CleanupOptions options;
  options.tools.lsof = (root / "lsof").string();
  options.tools.pgrep = (root / "pgrep").string();
  write_counting_wrapper(options.tools.lsof, "lsof", root / "lsof.runs");
  // Claude Code may run on the measuring machine; the bench measures the removal, so pgrep answers
  // "not running".
  std::ofstream(options.tools.pgrep) << "#!/bin/sh\nexit 1\n";
  fs::permissions(options.tools.pgrep, fs::perms::owner_all);

  // Holds the last finished iteration's count for the counter after the loop, and stays 0 if
  // cleanup fails.
  std::size_t lsof_runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    desktop::DesktopState local;
    local.backup_account = account;
    std::vector<common_api::ChatRef> chats;
    // Two hours back, so no chat looks recently modified.
    std::int64_t old = static_cast<std::int64_t>(::time(nullptr)) - 7200;
    for (std::size_t i = 0; i < kChats; ++i) {
      std::string id = "chat-" + std::to_string(i);
      // The leading number makes each body and its hash distinct; lengths fall just under
      // kChatBytes, e.g. i=5 gives 8 + 49,988 + 1 = 49,997 bytes.
      std::string bytes = "{\"n\":" + std::to_string(i) + "}\n" + std::string(kChatBytes - 12, 'x') + "\n";
      fs::path path = project / (id + ".jsonl");
      std::ofstream(path, std::ios::binary) << bytes;
      // Timestamps are set after the write, which would otherwise leave the modification time at
      // now.
      struct timespec times[2] = {{old, 0}, {old, 0}};
      ::utimensat(AT_FDCWD, path.c_str(), times, 0);
      desktop::StoredTrace trace;
      trace.source = common_api::SourceKind::claude_code;
      trace.chat_id = common_api::ChatId::from_str(id).value();
      trace.original_path = path.string();
      // Observed after utimensat, so it matches the file cleanup will see; the hash is of the
      // exact bytes, which the downloaded copy must match.
      trace.uploaded_observation = desktop::FileObservation::from_path(path).value();
      trace.uploaded_hash = common_api::ContentHash::from_str(common::blake3_hex(bytes)).value();
      local.traces["claude-code/" + id] = trace;
      chats.push_back({trace.source, trace.chat_id});
      online_service::SavedCopy copy{account.user_id, "claude-code", id, bytes};
      send(runtime, control,
           {http::verb::post, stand_in.control_origin() + "/control/objects", {}, "application/json",
            common::codec::to_text(copy)});
    }
    (void)local.save(root / "state.json");
    // Cleared so the count covers only the timed call.
    fs::remove(root / "lsof.runs");
    state.ResumeTiming();

    auto report = block(runtime, desktop::cleanup_selected(client, root / "state.json", home, chats, options));
    if (!report || report->files != kChats) {
      state.SkipWithError(report ? "not every chat was removed" : report.error().display().c_str());
      break;
    }
    lsof_runs = lines_in(root / "lsof.runs");
  }
  // With one iteration the rate is kChats over real elapsed time, e.g. 1,000 chats in 2 s reports
  // 500 chats/s; MB/s likewise uses the nominal kChats × kChatBytes.
  state.counters["chats/s"] = benchmark::Counter(static_cast<double>(kChats), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(kChats * kChatBytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["lsof_runs"] = static_cast<double>(lsof_runs);
  std::error_code ignored;
  fs::remove_all(root, ignored);
}
// One iteration on wall-clock time, since most of the work is file I/O, HTTP and child processes.
BENCHMARK(BM_CleanupSelected)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
