#pragma once

#include <functional>
#include <memory>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "async/oneshot.h"
#include "common/error.h"
#include "common/result.h"
#include "desktop-common/desktop_error.h"
#include "desktop-common/store/application_store.h"
#include "desktop-common/store/catalog_inputs.h"
#include "macos/paths.h"
#include "macos/protocol.h"
#include "macos/routing.h"

// The services the worker's tasks call, behind small seams (the account client, the saved state,
// the search runtime), so that tests can run the worker with stand-ins; `production_services` gives
// the real ones.
namespace norvane::macos {

// How one run of the search runtime ended.
struct ServeOutcome {
  struct Restart {
    bool turbo = false;
  };
  struct Stop {};
  // Quickwit ended while serving: only search stops.
  struct SearchFailure {
    Error error;
  };
  struct Failure {
    Error error;
  };
  std::variant<Restart, Stop, SearchFailure, Failure> value;
};

// What one run of the runtime works with. The stop signal and the command queue are lent to the
// run; the service task keeps them for the next one.
struct ServeInputs {
  Config config;
  Paths paths;
  desktop::ApplicationStore store;
  CommandReceiver& commands;
  async::OneshotReceiver<>& stop;
  bool turbo = false;
};

// The account client: restores the sign-in at start. Signed out is success.
class AccountClient {
 public:
  virtual ~AccountClient() = default;
  // Restores the sign-in; being signed out (not_logged_in, authentication_rejected) is success.
  virtual boost::asio::awaitable<Result<void, desktop::DesktopError>> auth_status() = 0;
};

// One run of the search runtime, until it ends or the stop signal.
class SearchRuntime {
 public:
  virtual ~SearchRuntime() = default;
  virtual boost::asio::awaitable<ServeOutcome> serve(ServeInputs inputs) = 0;
};

struct WorkerServices {
  std::shared_ptr<AccountClient> account;
  desktop::SavedStateReader saved_state;
  std::shared_ptr<SearchRuntime> runtime;
  // The worker's store: the online client's own.
  desktop::ApplicationStore store = desktop::ApplicationStore::create();
};

// Builds the services from the bootstrap: the online client first, which owns the store.
using WorkerServicesFactory = std::function<Result<WorkerServices>(const WorkerBootstrap& bootstrap)>;

// The services of this build: the online client of the bootstrap's API URL (ephemeral: the
// refresh token kept in memory only), its sign-in restore, and the search runtime with the
// service tasks of this build.
Result<WorkerServices> production_services(const WorkerBootstrap& bootstrap);

}  // namespace norvane::macos
