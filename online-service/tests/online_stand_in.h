/*
 * Opens a Service on the given data folder, binds a Server to it on ports the bind picks, and runs
 * the shared io_context on two threads until destruction. Construction throws std::runtime_error
 * when the service cannot open or the ports cannot bind. The destructor posts the stop onto the
 * context, joins the threads, and only then destroys the server before the service it refers to.
 */
#pragma once

// The stand-in online and identity services served in-process on ephemeral loopback ports, with
// threads of their own, for tests that go through the real HTTP API.

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "online-service/server.h"
#include "online-service/service.h"

namespace norvane::online_service::testing {

class OnlineStandIn {
 public:
  // Whatever data_dir the caller's config holds is replaced by root.
  explicit OnlineStandIn(const std::filesystem::path& root, Config config = {}) {
    config.data_dir = root;
    auto service = Service::open(std::move(config));
    if (!service) throw std::runtime_error("online stand-in: " + service.error().message());
    service_ = std::move(service).value();
    server_.emplace(context_, *service_);
    auto bound = server_->bind({});
    if (!bound) throw std::runtime_error("online stand-in: " + bound.error().message());
    ports_ = *bound;
    server_->start();
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { context_.run(); });
  }

  OnlineStandIn(const OnlineStandIn&) = delete;
  OnlineStandIn& operator=(const OnlineStandIn&) = delete;

  ~OnlineStandIn() {
    // Both run() calls return once context_.stop() runs, which lets the joins below finish.
    boost::asio::post(context_, [this] {
      server_->stop();
      context_.stop();
    });
    for (auto& thread : threads_) thread.join();
    // The server holds a reference to *service_, so it is destroyed first.
    server_.reset();
    service_.reset();
  }

  const BoundPorts& ports() const { return ports_; }
  std::string api_origin() const { return "http://127.0.0.1:" + std::to_string(ports_.api_port); }
  std::string identity_origin() const { return "http://127.0.0.1:" + std::to_string(ports_.identity_port); }
  std::string control_origin() const { return "http://127.0.0.1:" + std::to_string(ports_.control_port); }

 private:
  boost::asio::io_context context_;
  std::unique_ptr<Service> service_;
  std::optional<Server> server_;
  BoundPorts ports_;
  std::vector<std::thread> threads_;
};

}  // namespace norvane::online_service::testing
