#pragma once

#include <boost/asio/awaitable.hpp>

#include "async/oneshot.h"
#include "desktop-common/store/application_store.h"
#include "macos/paths.h"
#include "macos/protocol.h"
#include "macos/routing.h"
#include "macos/services.h"

// The worker's service task: brings the application up once, then runs the search runtime again
// and again until the worker is told to stop.
namespace norvane::macos {

struct ServiceTaskInputs {
  WorkerServices services;
  Paths paths;
  desktop::ApplicationStore store;
  CommandReceiver commands;
  async::OneshotReceiver<> stop;
  async::OneshotSender<> done;
  Config config;
};

// Runs until the stop signal (or a closed command queue while search is stopped), then marks the
// lifecycle quitting where it should and sends the done signal as its very last act.
boost::asio::awaitable<void> run_worker_service(ServiceTaskInputs inputs);

// Restores the sign-in and loads the saved state; every failure goes into the store and the log,
// and the lifecycle becomes regular in any case.
boost::asio::awaitable<void> initialize(const WorkerServices& services, const Paths& paths,
                                        desktop::ApplicationStore& store);

}  // namespace norvane::macos
