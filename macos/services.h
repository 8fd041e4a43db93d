#pragma once

#include <functional>
#include <memory>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "async/oneshot.h"
#include "common/error.h"
#include "common/result.h"
#include "desktop-common/application_store.h"
#include "desktop-common/catalog_inputs.h"
#include "desktop-common/desktop_error.h"
#include "macos/paths.h"
#include "macos/protocol.h"
#include "macos/routing.h"

// The services the worker's tasks call, behind small seams: the account client and the search
// runtime come with their own subsystems and replace the placeholders of `production_services`.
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
  // Whether a session is available; not_logged_in and authentication_rejected mean signed out.
  virtual boost::asio::awaitable<Result<bool, desktop::DesktopError>> auth_status() = 0;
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
};

// The services of this build. Until their subsystems arrive: a signed-out account and a runtime
// that serves no search (see production_services.cc).
WorkerServices production_services();

}  // namespace norvane::macos
