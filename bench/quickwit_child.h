#pragma once

// The stand-in search engine started for a benchmark as the worker starts Quickwit: a child
// process on three free loopback ports, with one user's index created through the client.
#include <unistd.h>

#include <boost/asio/awaitable.hpp>
#include <boost/uuid/uuid.hpp>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "async/runtime.h"
#include "common/tests/temporary_directory.h"
#include "desktop-common/engine/quickwit_process.h"
#include "search/index_config.h"
#include "search/loopback_http.h"
#include "search/quickwit_client.h"
#include "search/tests/loopback_ports.h"

namespace norvane::bench {

using search::testing::free_ports;

struct QuickwitChild {
  // One worker, as the clients of the engine are driven one call at a time.
  async::Runtime runtime{1, 1};
  testing::TemporaryDirectory scratch;
  std::filesystem::path directory;
  std::optional<desktop::QuickwitProcess> process;
  std::optional<search::QuickwitClient> client;
  boost::uuids::uuid user{};
  std::string index_id;

  // `name` keeps the directories of concurrent benchmarks apart. `kept`, when given, holds the
  // engine's state (configuration, metastore, index) across runs instead of a scratch directory.
  explicit QuickwitChild(const std::string& name, boost::uuids::uuid owner = {}, std::filesystem::path kept = {})
      : scratch(name), user(owner) {
    namespace fs = std::filesystem;
    directory = kept.empty() ? scratch.path() : kept;
    fs::path binary = fs::read_symlink("/proc/self/exe").parent_path() / "quickwit";
    auto started = run(desktop::QuickwitProcess::start_in_worker_group_with_profile(
        binary, directory / "state.quickwit", free_ports(), false));
    if (!started) throw std::runtime_error(started.error().chain());
    process.emplace(std::move(started).value());
    client.emplace(search::QuickwitClient::new_local(process->endpoint()).value());
    index_id = search::user_index_id(user);
    auto config = search::local_index_config(directory / "state.search", user, client->index_heap_bytes()).value();
    if (!run(client->ensure_index(config))) throw std::runtime_error("index creation failed");
  }
  QuickwitChild(const QuickwitChild&) = delete;
  QuickwitChild& operator=(const QuickwitChild&) = delete;
  ~QuickwitChild() {
    if (process) (void)runtime.block_on(process->stop());
    process.reset();
  }

  // Runs `body` on the runtime to its end; a task that did not complete is a benchmark failure.
  template <typename T>
  T run(boost::asio::awaitable<T> body) {
    auto outcome = runtime.block_on(std::move(body));
    if (!outcome.ok()) throw std::runtime_error(outcome.error().chain());
    return std::move(outcome).value();
  }

  search::BufferedResponse send(const search::HttpRequestSpec& request) {
    auto answer = run(client->send(request));
    if (!answer) throw std::runtime_error(answer.error().error.message());
    if (answer->status != 200) throw std::runtime_error(answer->body);
    return std::move(answer).value();
  }
};

}  // namespace norvane::bench
