#include "macos/runtime.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include <boost/asio/execution/context.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include "async/select.h"
#include "async/task.h"
#include "async/time.h"
#include "desktop-common/engine/quickwit_process.h"
#include "desktop-common/history/panel_history_search.h"
#include "desktop-common/mcp/local_mcp/local_mcp_server.h"
#include "macos/resource_monitor.h"

namespace norvane::macos {

namespace {

namespace asio = boost::asio;
using asio::awaitable;
using McpServer = desktop::local_mcp::LocalMcpServer;

Result<std::filesystem::path> quickwit_executable(const Config& config) {
  if (config.binary) return *config.binary;
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Unexpected(Error("could not find the worker's own executable", Error(ec.message())));
  return self.parent_path() / "quickwit";
}

// Serves the MCP server, which the task shares, so an abandoned stop cannot outlive it.
awaitable<Result<void, desktop::DesktopError>> serve_mcp(std::shared_ptr<McpServer> server) {
  co_return co_await server->serve();
}

// The stop signal or SIGINT marks the lifecycle quitting and asks the command loop to leave; so
// does the end of the serving by another branch, without the mark. Without `interrupt` (it could
// not be installed) its failure is the event.
awaitable<void> stop_watcher(desktop::ApplicationStore store, async::OneshotReceiver<>& stop,
                             asio::signal_set* interrupt, std::optional<Error> not_installed,
                             async::OneshotReceiver<> serving_ended, async::OneshotSender<Status> shutdown) {
  if (!interrupt) {
    store.lifecycle(desktop::Lifecycle::quitting);
    (void)shutdown.send(Unexpected(std::move(*not_installed)));
    co_return;
  }
  auto event = co_await async::first_of(stop.recv(), interrupt->async_wait(asio::use_awaitable), serving_ended.recv());
  if (event.get<0>() || event.get<1>()) store.lifecycle(desktop::Lifecycle::quitting);
  (void)shutdown.send(Status{});
}

template <typename T>
Status task_status(const async::TaskOutcome<T>& outcome, std::string_view what) {
  if (!outcome.ok()) return Unexpected(Error(std::string(what), outcome.error()));
  if constexpr (std::is_same_v<T, Status>) {
    return outcome.value();
  } else {
    if (!outcome.value()) return Unexpected(outcome.value().error().to_error());
    return {};
  }
}

std::int64_t ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

class QuickwitRuntime : public SearchRuntime {
 public:
  QuickwitRuntime(desktop::NorvaneClient client, desktop::SavedStateReader saved_state, RuntimeSeams seams)
      : client_(std::move(client)), saved_state_(std::move(saved_state)), seams_(std::move(seams)) {}

  awaitable<ServeOutcome> serve(ServeInputs in) override {
    auto executor = co_await asio::this_coro::executor;
    auto failure = [](Error e) { return ServeOutcome{ServeOutcome::Failure{std::move(e)}}; };
    // The worker's runtime is an io_context, as the MCP server's transport needs.
    auto& context = static_cast<asio::io_context&>(asio::query(executor, asio::execution::context));

    auto bound = McpServer::bind(context, in.config.mcp_port, in.store, in.paths.home, in.paths.state, saved_state_);
    if (!bound) co_return failure(bound.error().to_error());
    std::shared_ptr<McpServer> server(std::move(bound).value());
    auto executable = quickwit_executable(in.config);
    if (!executable) co_return failure(executable.error());

    RunLimits limits = limits_for(in.turbo);
    auto started = co_await async::first_of(
        desktop::QuickwitProcess::start_in_worker_group_with_profile(
            *executable, quickwit_directory(in.paths), in.config.quickwit_port, limits.turbo_profile),
        in.stop.recv());
    if (started.first == 1) co_return ServeOutcome{ServeOutcome::Stop{}};
    auto& quickwit_started = *started.get<0>();
    if (!quickwit_started) co_return failure(quickwit_started.error());
    desktop::QuickwitProcess quickwit = std::move(*quickwit_started);

    auto monitor = async::spawn(executor, monitor_indexing_resources(in.store, ::getpid(), quickwit.process_id()));
    auto index = seams_.open_local_index(quickwit.endpoint(), local_index_directory(in.paths), limits);
    if (!index) {
      monitor.abort();
      (void)co_await monitor.join();
      co_return failure(index.error());  // releasing the child kills it
    }
    // The tools that read history need the account and the index of this run.
    server->mcp().set_client(client_);
    server->mcp().with_local_index(*index);
    in.store.search_service_ready();
    auto queries = in.store.start_queries(executor, pool_, seams_.history_search(client_, in.paths.state, *index));

    // Set once the engine has ended by itself; read by the command loop's `commands_left`, which
    // runs only after the end was sent to it.
    std::optional<Error> watch_failure;
    auto [shutdown_tx, shutdown_rx] = async::oneshot<Status>();
    auto [restart_tx, restart_rx] = async::channel<RestartRequest>(1);
    auto [outcome_tx, outcome_rx] = async::oneshot<bool>();
    auto [ended_tx, ended_rx] = async::oneshot();

    auto mcp = async::spawn(executor, serve_mcp(server));
    CommandLoopInputs loop_inputs{.client = client_,
                                  .paths = in.paths,
                                  .mcp_url = server->url(),
                                  .store = in.store,
                                  .local_index = *index,
                                  .commands = in.commands,
                                  .shutdown = std::move(shutdown_rx),
                                  .restart_sender = std::move(restart_tx),
                                  .restart_requests = std::move(restart_rx),
                                  .restart_outcome = std::move(outcome_tx),
                                  .tasks = seams_.tasks,
                                  .start_indexer = seams_.start_indexer,
                                  .blocking = &pool_,
                                  .scan_period = seams_.scan_period,
                                  .turbo = in.turbo,
                                  // An engine that ended is shown at once, not after the rest of
                                  // the run has stopped: until then the status would claim a
                                  // running service and a restart would be refused. The loop
                                  // takes no command by then, so a restart sent now waits for
                                  // the service task, which starts the next run with it.
                                  .commands_left =
                                      [&watch_failure, store = in.store]() mutable {
                                        if (watch_failure) store.search_service_stopped(watch_failure->chain());
                                      }};
    auto loop = async::spawn(executor, command_loop(std::move(loop_inputs)));
    // SIGINT is handled from here on, before anyone can see that search is up.
    std::optional<asio::signal_set> interrupt;
    std::optional<Error> not_installed;
    try {
      interrupt.emplace(executor, SIGINT);
    } catch (const boost::system::system_error& e) {
      not_installed = Error("could not watch for an interrupt", Error(e.what()));
    }
    auto watcher = async::spawn(executor, stop_watcher(in.store, in.stop, interrupt ? &*interrupt : nullptr,
                                                       std::move(not_installed), std::move(ended_rx),
                                                       std::move(shutdown_tx)));
    spdlog::info("norvane_search::runtime: search service ready quickwit_pid={}", quickwit.process_id());

    auto ended = co_await async::first_of(quickwit.wait(), mcp.join(), loop.join());
    if (auto& exited = ended.get<0>()) watch_failure = *exited;
    // The command loop leaves in its own order whichever branch ended the serving.
    (void)ended_tx.send();
    Status loop_result;
    if (ended.get<2>()) {
      loop_result = task_status(*ended.get<2>(), "command loop stopped");
    } else {
      auto left = co_await loop.join();
      loop_result = task_status(left, "command loop stopped");
    }
    watcher.abort();
    (void)co_await watcher.join();

    // Stop, MCP first so no agent reaches a stopping engine, then Quickwit.
    auto mcp_stop = std::chrono::steady_clock::now();
    server->stop();
    Status mcp_result;
    std::optional<Error> mcp_stop_failure;
    if (ended.get<1>()) {
      mcp_result = task_status(*ended.get<1>(), "local MCP stopped");
    } else {
      auto joined = co_await async::timeout(kMcpStopBound, mcp.join());
      if (joined) {
        mcp_result = task_status(*joined, "local MCP stopped");
      } else {
        mcp.abort();
        mcp_stop_failure = Error("local MCP did not stop within five seconds");
      }
    }
    spdlog::info("norvane_search::runtime: local MCP stopped elapsed_ms={}", ms_since(mcp_stop));
    seams_.trace("mcp stopped");
    Status quickwit_stopped = co_await quickwit.stop();
    seams_.trace("quickwit stopped");

    monitor.abort();
    (void)co_await monitor.join();
    queries.abort();
    (void)co_await queries.join();

    if (!quickwit_stopped) co_return failure(quickwit_stopped.error());
    if (mcp_stop_failure) co_return failure(*mcp_stop_failure);
    if (watch_failure) co_return ServeOutcome{ServeOutcome::SearchFailure{*watch_failure}};
    if (!mcp_result) co_return failure(mcp_result.error());
    if (!loop_result) co_return failure(loop_result.error());
    auto turbo = co_await outcome_rx.recv();
    if (turbo) co_return ServeOutcome{ServeOutcome::Restart{*turbo}};
    co_return ServeOutcome{ServeOutcome::Stop{}};
  }

 private:
  desktop::NorvaneClient client_;
  desktop::SavedStateReader saved_state_;
  RuntimeSeams seams_;
  // Blocking work of the page queries, and the wait for each run's indexer thread.
  asio::thread_pool pool_{4};
};

}  // namespace

RunLimits limits_for(bool turbo) {
  if (turbo) return RunLimits{2'147'483'648ULL, {2, 4, 4}, true};
  return RunLimits{128'000'000ULL, {2, 1, 1}, false};
}

std::filesystem::path quickwit_directory(const Paths& paths) {
  return std::filesystem::path(paths.state).replace_extension("quickwit");
}

std::filesystem::path local_index_directory(const Paths& paths) {
  return std::filesystem::path(paths.state).replace_extension("search");
}

Result<desktop::LocalIndex> open_local_index(const std::string& endpoint, const std::filesystem::path& directory,
                                             const RunLimits& limits) {
  search::RequestLimits permits{static_cast<std::uint32_t>(limits.request_permits[0]),
                                static_cast<std::uint32_t>(limits.request_permits[1]),
                                static_cast<std::uint32_t>(limits.request_permits[2])};
  return desktop::LocalIndex::automatic_with_request_limits(endpoint, directory, limits.index_heap_bytes, permits);
}

std::shared_ptr<desktop::HistorySearch> make_history_search(const desktop::NorvaneClient& client,
                                                            const std::filesystem::path& state,
                                                            const desktop::LocalIndex& index) {
  return desktop::make_history_search(client, state, index);
}

std::shared_ptr<SearchRuntime> make_search_runtime(desktop::NorvaneClient client, desktop::SavedStateReader saved_state,
                                                   RuntimeSeams seams) {
  return std::make_shared<QuickwitRuntime>(std::move(client), std::move(saved_state), std::move(seams));
}

}  // namespace norvane::macos
