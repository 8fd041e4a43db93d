/*
 * StandInEngine opens a search_engine::Node on directories under the given root, binds a Server
 * for that node on its io_context, and runs the context on its own threads. url() then points
 * clients at the REST port that was bound. Construction throws runtime_error if the node fails to
 * open or the bind fails. Destruction stops everything from a context thread, joins the threads,
 * then releases the server before the node.
 */
#pragma once

// The stand-in search engine served in-process on an ephemeral loopback port, with threads of its
// own, for tests and benchmarks that go through the real REST API.

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "search-engine/node.h"
#include "search-engine/server.h"

namespace norvane::search::testing {

class StandInEngine {
 public:
  explicit StandInEngine(const std::filesystem::path& root, unsigned threads = 2) {
    search_engine::NodeConfig config;
    config.cluster_id = "norvane-local";
    config.node_id = "local-test";
    // Port 0 lets the operating system pick free ports, so engines running side by side don't
    // collide; rest_port() reports the port that was chosen.
    config.rest_port = 0;
    config.gossip_port = 0;
    config.grpc_port = 0;
    config.data_dir = (root / "data").string();
    config.metastore_dir = (root / "metastore").string();
    config.default_index_root = "file://" + (root / "indexes").string();
    auto node = search_engine::Node::open(config);
    if (!node) throw std::runtime_error("stand-in engine: " + node.error().message);
    node_ = std::move(node).value();
    server_.emplace(context_, *node_);
    if (auto bound = server_->bind(); !bound) throw std::runtime_error("stand-in engine: " + bound.error().message);
    server_->start();
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { context_.run(); });
  }

  StandInEngine(const StandInEngine&) = delete;
  StandInEngine& operator=(const StandInEngine&) = delete;

  ~StandInEngine() {
    // The server is stopped on a context thread and the context is then stopped, so every run()
    // returns. Only after the joins are server_ and then node_ destroyed, since the server was
    // built over *node_.
    boost::asio::post(context_, [this] {
      server_->stop();
      context_.stop();
    });
    for (auto& thread : threads_) thread.join();
    server_.reset();
    node_.reset();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(server_->rest_port()) + "/"; }

 private:
  boost::asio::io_context context_;
  std::unique_ptr<search_engine::Node> node_;
  std::optional<search_engine::Server> server_;
  std::vector<std::thread> threads_;
};

}  // namespace norvane::search::testing
