#pragma once

// The stand-in search engine started for a benchmark as the worker starts Quickwit: a child
// process on three free loopback ports, with one user's index created through the client.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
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

namespace norvane::bench {

// Runs one coroutine to completion on `io`.
template <typename T>
T run(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
  std::optional<T> result;
  auto store = [](boost::asio::awaitable<T> inner, std::optional<T>& out) -> boost::asio::awaitable<void> {
    out.emplace(co_await std::move(inner));
  };
  boost::asio::co_spawn(io, store(std::move(task), result), [&](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  });
  io.restart();
  io.run();
  return std::move(*result);
}

// Three consecutive loopback ports (TCP, UDP, TCP) free right now.
inline std::uint16_t free_ports() {
  for (std::uint16_t base = 27700;; base += 3) {
    bool free = true;
    for (int i = 0; i < 3 && free; ++i) {
      int fd = ::socket(AF_INET, i == 1 ? SOCK_DGRAM : SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(base + i));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(fd);
    }
    if (free) return base;
  }
}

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
    auto started = run(io, desktop::QuickwitProcess::start_in_worker_group_with_profile(
                               binary, directory / "state.quickwit", free_ports(), false));
    if (!started) throw std::runtime_error(started.error().chain());
    process.emplace(std::move(started).value());
    client.emplace(search::QuickwitClient::new_local(process->endpoint()).value());
    index_id = search::user_index_id(user);
    auto config = search::local_index_config(directory / "state.search", user, client->index_heap_bytes()).value();
    if (!run(io, client->ensure_index(config))) throw std::runtime_error("index creation failed");
  }
  QuickwitChild(const QuickwitChild&) = delete;
  QuickwitChild& operator=(const QuickwitChild&) = delete;
  ~QuickwitChild() {
    if (process) (void)run(io, process->stop());
    process.reset();
    std::filesystem::remove_all(directory);
  }

  search::BufferedResponse send(const search::HttpRequestSpec& request) {
    auto answer = run(io, search::send_loopback(client->port(), request));
    if (!answer) throw std::runtime_error(answer.error().error.message());
    if (answer->status != 200) throw std::runtime_error(answer->body);
    return std::move(answer).value();
  }
};

}  // namespace norvane::bench
