#include "macos/runtime.h"

#include <signal.h>

#include <chrono>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <spdlog/spdlog.h>

#include "async/select.h"
#include "async/task.h"
#include "async/time.h"
#include "desktop-common/quickwit_process.h"
#include "macos/command_loop.h"

namespace norvane::macos {

namespace {

namespace asio = boost::asio;
using asio::awaitable;
using asio::ip::tcp;

constexpr std::string_view kUnavailableReply =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 31\r\nConnection: close\r\n\r\n"
    "Norvane history is unavailable\n";

// Placeholder MCP service: every connection gets 503 until the real server is wired in.
awaitable<void> answer_unavailable(tcp::acceptor& acceptor) {
  for (;;) {
    auto socket = co_await acceptor.async_accept(asio::use_awaitable);
    boost::system::error_code ignored;
    asio::write(socket, asio::buffer(kUnavailableReply), ignored);
    socket.shutdown(tcp::socket::shutdown_both, ignored);
  }
}

Result<tcp::acceptor> bind_mcp(const asio::any_io_executor& executor, const Paths& paths, std::uint16_t port) {
  if (!paths.home.is_absolute() || !paths.state.is_absolute()) {
    return fail("invalid local state: home and state paths must be absolute");
  }
  tcp::acceptor acceptor(executor);
  boost::system::error_code ec;
  tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor.open(at.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(at, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Unexpected(Error("local MCP server failed", Error(ec.message())));
  return acceptor;
}

Result<std::filesystem::path> quickwit_executable(const Config& config) {
  if (config.binary) return *config.binary;
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Unexpected(Error("could not find the worker's own executable", Error(ec.message())));
  return self.parent_path() / "quickwit";
}

// What ended the serving.
struct Served {
  enum class By { quickwit, restart, stop, failure } by;
  bool turbo = false;
  std::optional<Error> error;
};

class QuickwitRuntime : public SearchRuntime {
 public:
  explicit QuickwitRuntime(RuntimeSeams seams) : seams_(std::move(seams)) {}

  awaitable<ServeOutcome> serve(ServeInputs in) override {
    auto executor = co_await asio::this_coro::executor;
    auto failure = [](Error e) { return ServeOutcome{ServeOutcome::Failure{std::move(e)}}; };

    auto acceptor = bind_mcp(executor, in.paths, in.config.mcp_port);
    if (!acceptor) co_return failure(acceptor.error());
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

    if (auto index = seams_.open_local_index(quickwit.endpoint(), local_index_directory(in.paths), limits); !index) {
      co_return failure(index.error());
    }
    in.store.search_service_ready();
    spdlog::info("norvane_search::runtime: search service ready quickwit_pid={}", quickwit.process_id());

    auto mcp = async::spawn(executor, answer_unavailable(*acceptor));
    auto ended = co_await async::first_of(quickwit.wait(), command_loop(in));
    Served served{Served::By::stop, false, std::nullopt};
    if (ended.first == 0) {
      served = Served{Served::By::quickwit, false, *ended.get<0>()};
    } else if (auto restart = ended.get<1>()->restart_turbo) {
      served = Served{Served::By::restart, *restart, std::nullopt};
    }

    // Stop in order: MCP first, so no agent reaches a stopping engine, then Quickwit.
    auto mcp_stop = std::chrono::steady_clock::now();
    boost::system::error_code ignored;
    acceptor->close(ignored);
    mcp.abort();
    (void)co_await mcp.join();
    spdlog::info("norvane_search::runtime: local MCP stopped elapsed_ms={}",
                 std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - mcp_stop)
                     .count());
    seams_.trace("mcp stopped");
    Status stopped = co_await quickwit.stop();
    seams_.trace("quickwit stopped");

    if (!stopped) co_return failure(stopped.error());
    if (served.by == Served::By::quickwit) co_return ServeOutcome{ServeOutcome::SearchFailure{*served.error}};
    if (served.error) co_return failure(*served.error);
    if (served.by == Served::By::restart) co_return ServeOutcome{ServeOutcome::Restart{served.turbo}};
    co_return ServeOutcome{ServeOutcome::Stop{}};
  }

 private:
  RuntimeSeams seams_;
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

std::shared_ptr<SearchRuntime> make_search_runtime(RuntimeSeams seams) {
  return std::make_shared<QuickwitRuntime>(std::move(seams));
}

}  // namespace norvane::macos
