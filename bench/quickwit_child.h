#pragma once

// The stand-in search engine started for a benchmark as the worker starts Quickwit: a child
// process on three free loopback ports, with one user's index created through the client.
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/uuid/uuid.hpp>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "desktop-common/quickwit_process.h"
#include "search/index_config.h"
#include "search/loopback_http.h"
#include "search/quickwit_client.h"
#include "search/tests/loopback_ports.h"
#include "search/tests/run_until_done.h"

namespace norvane::bench {

using search::testing::free_ports;
using search::testing::run_until_done;

struct QuickwitChild {
  boost::asio::io_context io;
  std::filesystem::path directory;
  std::optional<desktop::QuickwitProcess> process;
  std::optional<search::QuickwitClient> client;
  boost::uuids::uuid user{};
  std::string index_id;

  // `name` keeps the directories of concurrent benchmarks apart.
  explicit QuickwitChild(const std::string& name, boost::uuids::uuid owner = {}) : user(owner) {
    namespace fs = std::filesystem;
    directory = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(directory);
    fs::path binary = fs::read_symlink("/proc/self/exe").parent_path() / "quickwit";
    auto started = run_until_done(io, desktop::QuickwitProcess::start_in_worker_group_with_profile(
                               binary, directory / "state.quickwit", free_ports(), false));
    if (!started) throw std::runtime_error(started.error().chain());
    process.emplace(std::move(started).value());
    client.emplace(search::QuickwitClient::new_local(process->endpoint()).value());
    index_id = search::user_index_id(user);
    auto config = search::local_index_config(directory / "state.search", user, client->index_heap_bytes()).value();
    if (!run_until_done(io, client->ensure_index(config))) throw std::runtime_error("index creation failed");
  }
  QuickwitChild(const QuickwitChild&) = delete;
  QuickwitChild& operator=(const QuickwitChild&) = delete;
  ~QuickwitChild() {
    if (process) (void)run_until_done(io, process->stop());
    process.reset();
    std::filesystem::remove_all(directory);
  }

  search::BufferedResponse send(const search::HttpRequestSpec& request) {
    auto answer = run_until_done(io, search::send_loopback(client->port(), request));
    if (!answer) throw std::runtime_error(answer.error().error.message());
    if (answer->status != 200) throw std::runtime_error(answer->body);
    return std::move(answer).value();
  }
};

}  // namespace norvane::bench
