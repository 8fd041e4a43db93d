// The backup run against the loopback online stand-in: a first run uploading every chat of a
// generated home (files/s), a second run with every receipt matching (ms, uploads, bytes read),
// and one large file uploaded through the run against the same run's baseline, the HTTP
// client's raw PUT of the same buffer (MB/s, and the peak RSS against the file's size; the
// stand-in runs in this process, so its copy of the body counts too).
// NORVANE_BENCH_CHATS sets the number of 20 KB chats (default 2,000; 5,000 and 20,000 for the
// full run); NORVANE_BENCH_BIG_MB the large file (default 64; 256 for the full run).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/process_io.h"
#include "common/blake3_hasher.h"
#include "desktop-common/account/tests/online_test_support.h"
#include "desktop-common/backup/backup_run.h"

namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using namespace norvane;
using namespace norvane::desktop;
using Clock = std::chrono::steady_clock;

std::size_t env_count(const char* name, long fallback) {
  const char* text = std::getenv(name);
  long value = text ? std::strtol(text, nullptr, 10) : fallback;
  return static_cast<std::size_t>(value > 0 ? value : fallback);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

using norvane::bench::read_bytes;

long status_kb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return 0;
}

long peak_rss_kb() { return status_kb("VmHWM"); }

// Resets the peak to the current resident size and returns it.
long reset_peak_rss_kb() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_kb("VmRSS");
}

LocalTrace write_chat(const fs::path& dir, std::size_t i, const std::string& body) {
  char id[40];
  std::snprintf(id, sizeof id, "0199aaaa-bbbb-cccc-dddd-%012zx", i);
  const fs::path path = dir / (std::string(id) + ".jsonl");
  std::ofstream(path, std::ios::binary) << body << i << "\n";
  LocalTrace trace;
  trace.source = common_api::SourceKind::codex;
  trace.chat_id = common_api::ChatId::from_str(id).value();
  trace.path = path.string();
  trace.title = id;
  struct stat info {};
  ::stat(path.c_str(), &info);
  trace.modified = ModifiedAt{info.st_mtim.tv_sec, static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
  trace.size = static_cast<std::uint64_t>(info.st_size);
  return trace;
}

Result<BackupSummary, DesktopError> sync(async::Runtime& runtime, const NorvaneClient& client,
                                         std::vector<LocalTrace> traces, const fs::path& state) {
  AutomationSettings all;
  all.upload_all = true;
  return desktop::testing::run(runtime, sync_traces(client, std::move(traces), state, all));
}

// The baseline: one POST for an upload address, then the HTTP client's PUT of `bytes`.
double raw_put_seconds(async::Runtime& runtime, const NorvaneClient& client, const std::string& bytes) {
  auto token = desktop::testing::run(runtime, client.access_token()).value();
  const std::string hash = common::blake3_hex(bytes);
  auto answer = desktop::testing::send(runtime, client.http(),
                              {http::verb::post, client.url("/uploads"), {{"Authorization", "Bearer " + token}},
                               "application/json",
                               R"({"source":"codex","chat_id":"raw-put","content_hash":")" + hash + R"("})"});
  auto upload = common::codec::read_text<common_api::CreateUploadResponse>(answer.body).value();
  const auto start = Clock::now();
  ResponseLimits limits;
  limits.stall_timeout = kTransferStallTimeout;
  auto put = desktop::testing::send(runtime, client.http(), {http::verb::put, upload.upload_url, {}, {}, bytes}, limits);
  const double elapsed = seconds_since(start);
  if (put.status != 200) std::fprintf(stderr, "raw PUT failed with %u\n", put.status);
  return elapsed;
}

}  // namespace

int main() {
  std::string pattern = "/tmp/norvane-backup-bench-XXXXXX";
  const fs::path root = ::mkdtemp(pattern.data());
  const std::size_t chats = env_count("NORVANE_BENCH_CHATS", 2000);
  const std::size_t big_mb = env_count("NORVANE_BENCH_BIG_MB", 64);
  int status = 0;
  {
    online_service::testing::OnlineStandIn stand_in(root / "online");
    async::Runtime runtime(2);
    auto control = HttpClient::create().value();
    NorvaneClientOptions options;
    options.identity_url = stand_in.identity_origin();
    auto client = NorvaneClient::create_ephemeral(stand_in.api_origin(), options).value();
    auto grant = desktop::testing::sign_in(runtime, control, stand_in);
    (void)desktop::testing::run(runtime, client.store_refresh_token(grant.refresh_token));
    (void)desktop::testing::run(runtime, client.auth_status());
    client.store().upload_all_requested(true);

    const fs::path home = root / "home";
    fs::create_directories(home);
    const std::string body(20'000, 'x');
    std::vector<LocalTrace> traces;
    for (std::size_t i = 0; i < chats; ++i) traces.push_back(write_chat(home, i, body));

    auto start = Clock::now();
    auto first = sync(runtime, client, traces, root / "state.json");
    double elapsed = seconds_since(start);
    if (!first) {
      std::fprintf(stderr, "first run failed: %s\n", first.error().display().c_str());
      return 1;
    }
    std::printf("first run: %zu chats of 20 KB in %.2f s: %.0f files/s (target >= 150)\n", chats, elapsed,
                static_cast<double>(first->uploaded) / elapsed);

    // The median and the best of a few re-runs: the machine may be shared.
    const std::uint64_t read_before = read_bytes();
    Result<BackupSummary, DesktopError> second = BackupSummary{};
    std::vector<double> rounds;
    for (int round = 0; round < 5; ++round) {
      start = Clock::now();
      second = sync(runtime, client, traces, root / "state.json");
      rounds.push_back(seconds_since(start));
    }
    std::sort(rounds.begin(), rounds.end());
    const std::uint64_t read_after = read_bytes();
    std::printf("re-run, all receipts matching (median of 5): %.1f ms, best %.1f ms (target <= 200), uploaded %llu, read %.1f MB per run (state file %.1f MB)\n",
                rounds[2] * 1000, rounds[0] * 1000, static_cast<unsigned long long>(second ? second->uploaded : 0),
                static_cast<double>(read_after - read_before) / 5e6,
                static_cast<double>(fs::file_size(root / "state.json")) / 1e6);

    // One large file: the run against the raw PUT of the same bytes. The peak RSS is reset just
    // before the run, so it counts what the run holds (and the in-process stand-in's copy).
    const fs::path big_dir = root / "big";
    fs::create_directories(big_dir);
    const std::size_t big_bytes = big_mb << 20;
    LocalTrace big_trace = write_chat(big_dir, chats + 1, std::string(big_bytes, 'y'));
    const long base_kb = reset_peak_rss_kb();
    start = Clock::now();
    auto large = sync(runtime, client, {big_trace}, root / "big-state.json");
    elapsed = seconds_since(start);
    const long run_peak_kb = peak_rss_kb();
    if (!large) {
      std::fprintf(stderr, "large run failed: %s\n", large.error().display().c_str());
      status = 1;
    }
    std::string big;
    {
      std::ifstream in(big_trace.path, std::ios::binary);
      big.assign(std::istreambuf_iterator<char>(in), {});
    }
    const double raw = raw_put_seconds(runtime, client, big);
    const double mb = static_cast<double>(big.size()) / 1e6;
    std::printf("large file %zu MB: run %.0f MB/s, raw PUT %.0f MB/s, ratio %.2f (target >= 0.8)\n", big_mb,
                mb / elapsed, mb / raw, raw / elapsed);
    std::printf("peak RSS during the run %.0f MB above %.0f MB before it: %.2fx the file (the stand-in's copy included)\n",
                (run_peak_kb - base_kb) / 1024.0, base_kb / 1024.0,
                (run_peak_kb - base_kb) / 1024.0 / (big_bytes / 1048576.0));
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return status;
}
