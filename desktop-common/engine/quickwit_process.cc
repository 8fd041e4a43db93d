/*
 * Runs a Quickwit node as a child process that owns one directory. The start claims "helper.lock"
 * in the directory, ending Quickwit processes left holding it by a worker that died. It then
 * builds and writes the node configuration and holds the three consecutive loopback ports until
 * just before the spawn. The child gets the locked descriptor as its standard input and the log as
 * its output. A detached reaper coroutine publishes how the child ended through a watch channel,
 * which `require_running`, `wait`, `stop` and the destructor all read, while a memory watchdog
 * samples the child. The start returns only after repeated REST checks show this node alone, ready
 * and able to search; dropping the state at any earlier failure kills the child and releases the
 * lock.
 */
#include "desktop-common/engine/quickwit_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spdlog/spdlog.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "async/child_process.h"
#include "async/peer_user.h"
#include "async/task.h"
#include "async/time.h"
#include "async/unique_fd.h"
#include "async/watch.h"
#include "common/blake3_hasher.h"
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/os_error.h"
#include "common/unicode.h"
#include "desktop-common/engine/memory_watchdog.h"
#include "desktop-common/engine/orphaned_lock_holders.h"
#include "desktop-common/state/directory_lock.h"
#include "desktop-common/state/private_directory.h"
#include "search/loopback_http.h"
#include "search/quickwit_client.h"

namespace norvane::desktop {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace json = common::json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Log target for the helper's own events; the orphan takeover messages use the search's target so
// they land in its log file.
constexpr const char* kTarget = "norvane_desktop_common::quickwit_process";
constexpr const char* kTakeoverTarget = "norvane_search::quickwit_process";
// Budget for the whole `stop`, measured from its entry, so the time spent signalling is taken off
// the wait.
constexpr auto kStopTimeout = std::chrono::seconds(30);
// Pause between readiness rounds, cut short to whatever is left before the deadline.
constexpr auto kPollInterval = std::chrono::milliseconds(100);
// How often the memory watchdog samples the child.
constexpr auto kWatchdogInterval = std::chrono::milliseconds(100);
// A Quickwit left running by a worker that died gets this long to stop before it is killed, and
// the kill this long to take effect.
constexpr auto kOrphanGrace = std::chrono::seconds(2);
constexpr auto kOrphanKillBound = std::chrono::seconds(3);

// Binds a loopback port and keeps it bound while the descriptor lives.
Result<async::UniqueFd> bind_probe(int type, std::uint16_t port) {
  // Close-on-exec, as the probe must not outlive the spawn inside another program.
  async::UniqueFd socket(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return Unexpected(os_error(errno));
  if (type == SOCK_STREAM) {
    // Lets a REST or gRPC port still held by a previous connection's TIME_WAIT be bound again; its
    // failure is ignored, as the bind below reports what matters.
    int yes = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // Only the loopback address is probed, matching the `listen_address` in the configuration.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // The usual reason is another Norvane whose engine runs on the same ports; a listener of
    // another user is told as such, as this user cannot quit it.
    if (errno == EADDRINUSE && type == SOCK_STREAM && async::held_by_another_user(port)) {
      return Unexpected(Error(async::taken_by_another_user(port) +
                              "; in a development run (--ephemeral), choose another port with --quickwit-port"));
    }
    // A busy gossip (datagram) port always lands here, as the other-user check is made only for
    // stream sockets.
    if (errno == EADDRINUSE) {
      return Unexpected(Error(fmt::format(
          "port {} on 127.0.0.1 is already in use, probably by another Norvane; quit it, or, in a development run "
          "(--ephemeral), choose another port with --quickwit-port",
          port)));
    }
    return Unexpected(os_error(errno));
  }
  // A stream probe also listens, so while it is held the port is seen as a real listener.
  if (type == SOCK_STREAM && ::listen(socket.get(), 1) != 0) return Unexpected(os_error(errno));
  return socket;
}

// Rejects C0 controls and DEL byte by byte, and C1 controls U+0080 to U+009F by their two-byte
// UTF-8 form. For "\xC2\x85", c is 0xC2 and the next byte 0x85 is at most 0x9F, so it returns
// true. The input is already known to be valid UTF-8, so a byte after C2 is at least 0x80.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

// Collects the members in the listed order, then sorts the object, so the written configuration
// does not depend on the order used in the code.
json::Object sorted(std::initializer_list<std::pair<const char*, json::Value>> members) {
  json::Object out;
  for (const auto& [key, value] : members) out.push_back(key, value);
  out.sort();
  return out;
}

bool is_success(std::uint16_t status) { return status >= 200 && status < 300; }

}  // namespace

// The same directory string always gives the same id across runs; `node_is_ready` compares the
// node's answer with it, which tells this node apart from another on the same port.
std::string node_id_for(const fs::path& directory) {
  return "local-" + common::blake3_hex(directory.string()).substr(0, 32);
}

Result<json::Value> configuration(const fs::path& directory, std::uint16_t port, bool turbo) {
  const std::string dir = directory.string();
  if (!common::is_valid_utf8(dir)) return fail("Quickwit directory must be UTF-8");
  if (!directory.is_absolute() || directory == directory.root_path() ||
      dir.find_first_of("#?") != std::string::npos || has_control_character(dir)) {
    return fail("Quickwit directory must be an absolute path without URI delimiters or control characters");
  }
  if (port < 1 || port > 65533) return fail("Quickwit requires three valid consecutive ports");
  // Picks the Turbo value or the normal one for each setting; `count` does the same for numbers.
  auto size = [turbo](const char* normal, const char* fast) { return json::Value(turbo ? fast : normal); };
  auto count = [turbo](int normal, int fast) { return json::Value(turbo ? fast : normal); };
  // REST takes `port`, gossip `port + 1` and gRPC `port + 2`, the same layout the start probes
  // before spawning.
  return json::Value(sorted({
      {"version", "0.8"},
      {"cluster_id", "norvane-local"},
      {"node_id", node_id_for(directory)},
      {"listen_address", "127.0.0.1"},
      {"rest", sorted({{"listen_port", static_cast<unsigned>(port)}})},
      {"gossip_listen_port", static_cast<unsigned>(port) + 1},
      {"grpc_listen_port", static_cast<unsigned>(port) + 2},
      {"data_dir", (directory / "data").string()},
      {"metastore_uri", "file://" + dir + "/metastore"},
      {"default_index_root_uri", "file://" + dir + "/indexes"},
      {"indexer", sorted({{"max_concurrent_split_uploads", count(1, 4)},
                          {"merge_concurrency", count(1, 4)},
                          {"cpu_capacity", size("1000m", "4000m")},
                          {"enable_otlp_endpoint", false}})},
      {"ingest_api", sorted({{"max_queue_memory_usage", size("64MiB", "2GiB")},
                             {"max_queue_disk_usage", size("512MiB", "4GiB")}})},
      {"searcher", sorted({{"aggregation_memory_limit", size("32MiB", "128MiB")},
                           {"fast_field_cache_capacity", size("32MiB", "128MiB")},
                           {"split_footer_cache_capacity", size("32MiB", "128MiB")},
                           {"partial_request_cache_capacity", size("32MiB", "128MiB")},
                           {"predicate_cache_capacity", size("32MiB", "128MiB")},
                           {"max_num_concurrent_split_searches", count(2, 16)},
                           {"warmup_memory_budget", size("512MiB", "1GiB")},
                           {"warmup_single_split_initial_allocation", size("64MiB", "64MiB")}})},
      {"jaeger", sorted({{"enable_endpoint", false}})},
  }));
}

// First checks identity: a different `cluster_id` or `self_node_id` means some other node answers
// on this port. Then, with no ready node it returns false so the caller keeps waiting; with
// exactly this node it returns true; with another node, or more than one, it fails.
Result<bool> node_is_ready(const json::Value& cluster, std::string_view node_id) {
  const json::Value* cluster_id = cluster.find("cluster_id");
  const json::Value* self = cluster.find("self_node_id");
  if (cluster_id == nullptr || !cluster_id->is_string() || cluster_id->as_string() != "norvane-local" ||
      self == nullptr || !self->is_string() || self->as_string() != node_id) {
    return fail("the local Quickwit endpoint belongs to another node");
  }
  const json::Value* ready = cluster.find("ready_nodes");
  if (ready == nullptr || !ready->is_array()) return fail("Quickwit returned invalid ready nodes");
  const json::Array& nodes = ready->as_array();
  if (nodes.size() > 1) return fail("local Quickwit unexpectedly joined another node");
  if (nodes.size() == 1) {
    const json::Value* id = nodes[0].find("node_id");
    if (id == nullptr || !id->is_string() || id->as_string() != node_id) {
      return fail("local Quickwit unexpectedly joined another node");
    }
    return true;
  }
  return false;
}

// A 500 that says no searcher is available yet gives false and the caller keeps waiting; any other
// 500, including one with a JSON body lacking that message, falls through to the failure below. A
// 2xx must carry no hits (the request asks for none) and no errors, and gives true. Every other
// status fails, with the body quoted lossily.
Result<bool> readiness_search_result(std::uint16_t status, std::string_view body) {
  if (status == 500) {
    auto answer = json::read(body);
    if (!answer) return Unexpected(answer.error());
    const json::Value* message = answer->find("message");
    if (message != nullptr && message->is_string() &&
        message->as_string().find("there are no available searcher nodes in the cluster") != std::string::npos) {
      return false;
    }
  } else if (is_success(status)) {
    auto response = search::read_search_response(body);
    if (!response) return Unexpected(response.error());
    if (!response->hits.empty() || !response->errors.empty()) {
      return fail("Quickwit readiness search returned invalid results");
    }
    return true;
  }
  return fail("Quickwit readiness search failed with " + search::status_text(status) + ": " + common::lossy_utf8(body));
}

namespace {

// How the child ended as its reaper publishes it: nothing while it runs, then its exit status or
// why that could not be learned.
using Ending = std::optional<Result<async::ExitStatus>>;

// Owns the child from its start and reaps it as soon as it ends, so its ending is known without
// polling. Dropped with its context while the child runs, it kills and reaps the child then.
asio::awaitable<void> reap(async::Child child, async::WatchSender<Ending> ending) {
  // Completes only when the child has ended, so the ending is sent once.
  auto status = co_await child.wait_async();
  ending.send(Ending(std::move(status)));
}

// The child's ending, once the reaper has published it.
asio::awaitable<Result<async::ExitStatus>> ended(async::WatchReceiver<Ending> ending) {
  for (;;) {
    // Marks the value as seen, so `changed` waits for a later send and not for this one.
    if (auto now = ending.borrow_and_update(); now->has_value()) co_return **now;
    // False means the sender is gone without publishing, as when the reaper was dropped before the
    // child ended.
    if (!co_await ending.changed()) co_return fail("the Quickwit helper is no longer watched");
  }
}

// Whether the process behind `pidfd` has ended (without reaping it).
bool has_ended(int pidfd) {
  // A pidfd turns readable once its process has exited; the zero timeout means this never blocks.
  // With no pidfd it always says the process still runs.
  pollfd entry{pidfd, POLLIN, 0};
  return pidfd >= 0 && ::poll(&entry, 1, 0) > 0;
}

// Blocks until the process has ended, without reaping it (the reaper does that).
Status wait_for_end(pid_t pid, int pidfd) {
  if (pidfd >= 0) {
    pollfd entry{pidfd, POLLIN, 0};
    // Infinite timeout, retried on EINTR, until the pidfd is readable.
    while (::poll(&entry, 1, -1) < 0) {
      if (errno != EINTR) return Unexpected(os_error(errno));
    }
    return {};
  }
  siginfo_t info{};
  // WNOWAIT leaves the child waitable, so the reaper can still collect its status; ECHILD means it
  // already did.
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno == ECHILD) return {};  // already reaped
    if (errno != EINTR) return Unexpected(os_error(errno));
  }
  return {};
}

}  // namespace

// The child's state, shared between the handle and its destructor. Fields are filled in order
// during the start, so the destructor must cope with a state dropped at any step: `pid` stays -1
// until the spawn, and `lock` and `watchdog` may be empty.
struct QuickwitProcess::State {
  pid_t pid = -1;
  async::UniqueFd pidfd;  // a duplicate of the child's, to signal it while the reaper owns it
  async::WatchReceiver<Ending> ending;
  std::uint16_t port = 0;
  std::string endpoint;
  fs::path log;
  std::optional<DirectoryLock> lock;
  std::optional<MemoryWatchdog> watchdog;

  // An ending with an error status is not taken as an exit, so the pidfd is checked too. The child
  // is killed and awaited before the lock is released, so the lock is not given up while a
  // Quickwit still runs on the directory and holds its ports.
  ~State() {
    if (pid > 0) {
      auto now = ending.borrow();
      bool exited = now->has_value() && now->value().ok();
      if (!exited && !has_ended(pidfd.get())) {
        spdlog::warn("{}: forcing Quickwit helper shutdown log={}", kTarget, log.string());
        auto killed = async::send_signal(pid, pidfd.get(), SIGKILL);
        // Once it has ended its ports and descriptors are free; the reaper collects its status.
        auto gone = killed ? wait_for_end(pid, pidfd.get()) : Status();
        if (!killed || !gone) {
          spdlog::error("{}: could not stop Quickwit helper error={}", kTarget,
                        !killed ? killed.error().chain() : gone.error().chain());
        }
      }
    }
    if (watchdog) watchdog->stop();
    if (lock) {
      if (auto released = lock->release(); !released) {
        spdlog::error("{}: could not release Quickwit helper lock error={}", kTarget, released.error().chain());
      }
      lock.reset();
    }
  }

  // Nonzero only after the watchdog killed the child; the amount is shown in GiB to one decimal,
  // e.g. 9663676416 bytes gives "9.0".
  Status memory_error() const {
    std::uint64_t bytes = watchdog ? watchdog->killed_at_bytes() : 0;
    if (bytes == 0) return {};
    char gib[32];
    std::snprintf(gib, sizeof gib, "%.1f", static_cast<double>(bytes) / 1073741824.0);
    return fail("Quickwit used " + std::string(gib) + " GiB of memory and was stopped at the 8 GiB safety limit. Read " +
                log.string());
  }
};

QuickwitProcess::QuickwitProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
QuickwitProcess::QuickwitProcess(QuickwitProcess&&) noexcept = default;
QuickwitProcess& QuickwitProcess::operator=(QuickwitProcess&&) noexcept = default;
// Defaulted here, where `State` is complete, as the `unique_ptr` needs its destructor.
QuickwitProcess::~QuickwitProcess() = default;

std::string QuickwitProcess::endpoint() const { return state_->endpoint; }

int QuickwitProcess::process_id() const { return state_->pid; }

Status QuickwitProcess::require_memory_within_limit() const { return state_->memory_error(); }

// The memory check comes first, so a watchdog kill is reported as such and not as a plain exit.
// While the watch holds nothing the child runs, and this succeeds.
Status QuickwitProcess::require_running() {
  NORVANE_CHECK(state_->memory_error());
  auto now = state_->ending.borrow();
  if (!now->has_value()) return {};
  const Result<async::ExitStatus>& status = **now;
  if (!status) return Unexpected(status.error().context("could not query the Quickwit helper"));
  return fail("Quickwit exited unexpectedly with " + status->to_string() + ". Read " + state_->log.string());
}

asio::awaitable<Error> QuickwitProcess::wait() {
  auto status = co_await ended(state_->ending);
  if (auto running = require_running(); !running) co_return running.error();
  // Only a reaper that stopped without an ending leaves require_running content.
  co_return status.ok() ? Error("Quickwit exited unexpectedly with " + status->to_string())
                        : status.error().context("could not query the Quickwit helper");
}

// An ending already published is returned as it stands, without signalling.
asio::awaitable<Status> QuickwitProcess::stop() {
  auto started = Clock::now();
  {
    auto now = state_->ending.borrow();
    if (now->has_value()) {
      if (!now->value()) co_return Unexpected(now->value().error());
      co_return Status();
    }
  }
  // The interrupt goes through the pidfd, so it cannot reach a process that reused the id. A
  // child that ended meanwhile needs none.
  if (!async::send_signal(state_->pid, state_->pidfd.get(), SIGINT) && !has_ended(state_->pidfd.get())) {
    co_return fail("could not signal the Quickwit helper");
  }
  // Waits only for what is left of the 30 seconds since entry.
  auto exited = co_await async::timeout(kStopTimeout - (Clock::now() - started), ended(state_->ending));
  if (!exited) co_return fail("Quickwit did not stop within 30 seconds");
  if (!*exited) co_return Unexpected(exited->error());
  const async::ExitStatus status = exited->value();
  // Checked before the exit status, so a watchdog kill is not reported as a failed shutdown.
  if (auto memory = require_memory_within_limit(); !memory) co_return memory;
  // The watchdog is present in every process that `start` returned.
  state_->watchdog->stop();
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  spdlog::info("{}: Quickwit helper stopped elapsed_ms={} status={}", kTarget, elapsed, status.to_string());
  // Any status other than a clean exit fails the stop, even though the child has ended.
  if (!status.success()) co_return fail("Quickwit shutdown failed with " + status.to_string());
  co_return Status();
}

namespace {

using Answer = Result<search::BufferedResponse, search::TransportError>;

// One GET to the node, given up at the deadline: nothing then.
asio::awaitable<std::optional<Answer>> get_before(std::uint16_t port, std::string target, Clock::time_point deadline) {
  const search::HttpRequestSpec request{http::verb::get, std::move(target), {}, {}};
  auto left = deadline - Clock::now();
  // Once the deadline has passed, nothing is sent.
  if (left <= Clock::duration::zero()) co_return std::nullopt;
  // `timeout` yields nothing when the time runs out, which this passes on as a missed deadline.
  auto answer = co_await async::timeout(left, search::send_loopback(port, request));
  if (!answer) co_return std::nullopt;
  co_return std::move(answer).value();
}

// A GET whose every failure ends the start (a transport error, a status outside 2xx, a body
// that is not JSON): its body read as JSON, or nothing at the deadline.
asio::awaitable<std::optional<Result<json::Value>>> get_json_before(std::uint16_t port, std::string target,
                                                                    const char* operation,
                                                                    Clock::time_point deadline) {
  // Three outcomes: nothing at the deadline, an error that ends the start, or the parsed body.
  auto answer = co_await get_before(port, std::move(target), deadline);
  if (!answer) co_return std::nullopt;
  if (!*answer) co_return Result<json::Value>(Unexpected(answer->error().error));
  if (!is_success((*answer)->status)) {
    co_return Result<json::Value>(Unexpected(search::response_error(operation, answer->value())));
  }
  co_return json::read((*answer)->body);
}

// Waits until the node answers the readiness checks, or fails. Every request and pause ends at
// the deadline, so a node that accepts connections but never answers cannot hold the start.
asio::awaitable<Status> wait_until_ready(QuickwitProcess& process, std::uint16_t port, std::string node_id,
                                         Clock::duration ready_timeout) {
  // One deadline covers every request and pause of every round.
  const auto deadline = Clock::now() + ready_timeout;
  auto not_ready = [] { return fail("Quickwit did not become ready within 30 seconds"); };
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    // A child that has exited or was killed for memory ends the wait at once, and is not waited
    // out to the deadline.
    if (auto running = process.require_running(); !running) co_return running;
    bool ready = false;
    // A transport error other than `not_ours`, or a non-2xx health answer, just leads to another
    // round.
    auto health = co_await get_before(port, "/health/readyz", deadline);
    if (!health) co_return not_ready();
    // Another user's program on the port will not turn into this node: waiting is pointless.
    if (!*health && health->error().kind == search::TransportError::Kind::not_ours) {
      co_return Unexpected(health->error().error);
    }
    if (*health && is_success((*health)->status)) {
      auto cluster = co_await get_json_before(port, "/api/v1/cluster", "Quickwit cluster lookup", deadline);
      if (!cluster) co_return not_ready();
      if (!*cluster) co_return Unexpected(cluster->error());
      auto node_ready = node_is_ready(cluster->value(), node_id);
      if (!node_ready) co_return Unexpected(node_ready.error());
      if (*node_ready) {
        auto list = co_await get_json_before(port, "/api/v1/indexes", "Quickwit index listing", deadline);
        if (!list) co_return not_ready();
        if (!*list) co_return Unexpected(list->error());
        if (!(*list)->is_array()) co_return fail("Quickwit returned invalid index metadata");
        // With no index yet there is nothing to search, so a ready cluster is enough.
        if ((*list)->as_array().empty()) {
          ready = true;
        } else {
          const json::Value* id = (*list)->as_array().front().find("index_config");
          id = id ? id->find("index_id") : nullptr;
          if (id == nullptr || !id->is_string()) co_return fail("Quickwit returned invalid index metadata");
          // The first index is searched with `max_hits=0` to learn whether searchers are
          // available; its id goes into the path as it was given.
          auto answer = co_await get_before(port, "/api/v1/" + id->as_string() + "/search?query=*&max_hits=0", deadline);
          if (!answer) co_return not_ready();
          if (!*answer) co_return Unexpected(answer->error().error);
          auto searchable = readiness_search_result((*answer)->status, (*answer)->body);
          if (!searchable) co_return Unexpected(searchable.error());
          ready = *searchable;
        }
      }
    }
    // Checked once more, so a child that ended or was killed during the round is not returned as
    // started.
    if (ready) co_return process.require_running();
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) co_return not_ready();
    // With 40 ms left, the pause is 40 ms; the next request then finds the deadline passed and the
    // start ends as not ready.
    timer.expires_after(std::min<Clock::duration>(kPollInterval, left));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace

asio::awaitable<Result<QuickwitProcess>> QuickwitProcess::start_in_worker_group_with_profile(
    fs::path executable, fs::path directory, std::uint16_t port, bool turbo, Clock::duration ready_timeout) {
  // The executable must be an absolute path to an existing regular file; the reason is nested
  // under a common message.
  struct stat info {};
  std::optional<std::string> refused;
  if (!executable.is_absolute()) {
    refused = "is not absolute";
  } else if (::stat(executable.c_str(), &info) != 0) {
    refused = os_error_text(errno);
  } else if (!S_ISREG(info.st_mode)) {
    refused = "is not a file";
  }
  if (refused) {
    co_return Unexpected(
        Error("Quickwit binary must be an existing absolute file path", Error(executable.string() + ": " + *refused)));
  }
  // Built before anything is created, so a bad directory or port changes nothing on disk.
  auto config = configuration(directory, port, turbo);
  if (!config) co_return Unexpected(config.error());
  if (auto created = private_directory::create(directory); !created) {
    co_return Unexpected(created.error().context("could not create the Quickwit directory " + directory.string()));
  }
  // The engine's own; made by this process, whose umask is the user's, not by the engine.
  if (auto created = private_directory::create(directory / "data"); !created) {
    co_return Unexpected(created.error().context("could not create " + (directory / "data").string()));
  }

  auto state = std::make_unique<State>();
  const fs::path lock_path = directory / "helper.lock";
  // On success the lock is ours; on failure the busy holders are looked at once, and the lock is
  // tried again only if some were ended.
  auto lock = DirectoryLock::acquire(lock_path);
  if (lock) {
    state->lock.emplace(std::move(lock).value());
  } else {
    // A Quickwit whose worker died without stopping it holds the lock for nobody (and the ports):
    // it is ended and the lock taken. A lock that a live worker holds stays its own.
    auto orphans = orphaned_lock_holders(lock_path);
    if (!orphans) {
      spdlog::warn("{}: could not look for a Quickwit helper left running error={}", kTarget, orphans.error().chain());
    } else if (!orphans->empty()) {
      // Said in the log file (whose events are the search's), not only in a debug run.
      std::string pids;
      for (const auto& orphan : *orphans) pids += (pids.empty() ? "" : ",") + std::to_string(orphan.pid);
      spdlog::warn("{}: ending a Quickwit helper left running by a worker that died pid={}", kTakeoverTarget, pids);
      auto ended = co_await end_orphaned_holders(std::move(*orphans), kOrphanGrace, kOrphanKillBound);
      if (!ended) {
        spdlog::warn("{}: could not end a Quickwit helper left running pid={} error={}", kTakeoverTarget, pids,
                     ended.error().chain());
      } else {
        spdlog::warn("{}: ended a Quickwit helper left running pid={}", kTakeoverTarget, pids);
      }
      // If this second try fails, the state stays without a lock and the first failure is returned
      // below.
      if (auto taken = DirectoryLock::acquire(lock_path)) state->lock.emplace(std::move(taken).value());
    }
    if (!state->lock) co_return Unexpected(Error("another Quickwit helper owns this directory", lock.error()));
  }

  // The ports are held from here until just before the spawn, so one that is in use is reported
  // with a clear reason before Quickwit is run.
  auto rest = bind_probe(SOCK_STREAM, port);
  if (!rest) co_return Unexpected(Error("local Quickwit REST port is occupied", rest.error()));
  auto grpc = bind_probe(SOCK_STREAM, static_cast<std::uint16_t>(port + 2));
  if (!grpc) co_return Unexpected(Error("local Quickwit gRPC port is occupied", grpc.error()));
  auto gossip = bind_probe(SOCK_DGRAM, static_cast<std::uint16_t>(port + 1));
  if (!gossip) co_return Unexpected(Error("local Quickwit gossip port is occupied", gossip.error()));

  const fs::path config_path = directory / "quickwit.yaml";
  {
    // Rewritten in full on every start and readable only by the user.
    async::UniqueFd file(::open(config_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (file.get() < 0) co_return Unexpected(Error("could not write " + config_path.string(), os_error(errno)));
    std::string text = json::pretty_json(*config);
    // A short write is treated as a failure.
    if (::write(file.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      co_return Unexpected(Error("could not write " + config_path.string(), os_error(errno)));
    }
  }
  state->log = directory / "quickwit.log";
  // Appended to, so the output of earlier runs is kept.
  async::UniqueFd log(::open(state->log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (log.get() < 0) co_return Unexpected(Error("could not open " + state->log.string(), os_error(errno)));

  // Released only now, so Quickwit can bind the ports itself.
  rest->reset();
  grpc->reset();
  gossip->reset();

  // Quickwit keeps a duplicate of the locked descriptor as its standard input, so the lock stays
  // held for as long as it runs, even if the worker dies first.
  async::Command command;
  command.program = executable.string();
  command.args = {"run", "--config", config_path.string(), "--no-color"};
  command.env = std::vector<std::string>{"QW_DISABLE_TELEMETRY=1"};
  command.stdin_mode = async::InputMode::fd;
  command.stdin_fd = state->lock->fd();
  // Standard output and standard error share the one log descriptor.
  command.stdout_mode = command.stderr_mode = async::OutputMode::fd;
  command.stdout_fd = command.stderr_fd = log.get();
  auto child = async::Child::spawn(command);
  if (!child) {
    // The platform's reason, without the helper's own "could not start <path>".
    const Error* reason = child.error().cause();
    co_return Unexpected(Error("could not start native Quickwit", reason ? *reason : child.error()));
  }
  // The child has its own copy; the worker's is no longer needed.
  log.reset();
  state->pid = child->pid();
  // Without a pidfd, `state->pidfd` stays -1 and signals and waits go by the process id.
  if (child->pidfd() >= 0) state->pidfd.reset(::fcntl(child->pidfd(), F_DUPFD_CLOEXEC, 0));
  // Starts empty, which every reader takes to mean the child still runs.
  auto [ending_sender, ending] = async::watch<Ending>(std::nullopt);
  state->ending = std::move(ending);
  auto executor = co_await asio::this_coro::executor;
  // The reaper runs detached and owns the child from here on.
  async::spawn(executor, reap(std::move(child).value(), std::move(ending_sender)));

  auto watchdog = MemoryWatchdog::start(state->pid, state->pidfd.get(), kMemoryLimitBytes, kWatchdogInterval);
  if (!watchdog) co_return Unexpected(watchdog.error());  // dropping the state kills and reaps the child
  state->watchdog.emplace(std::move(watchdog).value());

  state->port = port;
  state->endpoint = "http://127.0.0.1:" + std::to_string(port);
  // Present, as `configuration` always sets it.
  const std::string node_id = config->find("node_id")->as_string();
  // Copied before the state moves into the handle, for the error message.
  const std::string log_path = state->log.string();
  QuickwitProcess process(std::move(state));
  // On failure the handle is dropped on return, which kills the child and releases the lock.
  auto ready = co_await wait_until_ready(process, port, node_id, ready_timeout);
  if (!ready) co_return Unexpected(Error("Quickwit startup failed. Read " + log_path, ready.error()));
  co_return process;
}

}  // namespace norvane::desktop
