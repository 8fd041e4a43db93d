#include <signal.h>
#include <unistd.h>

#include <exception>
#include <iostream>

#include <boost/asio/awaitable.hpp>

#include "async/runtime.h"
#include "macos/args.h"
#include "macos/diagnostic_log.h"
#include "macos/parent.h"
#include "macos/parent_death.h"
#include "macos/startup.h"
#include "macos/worker.h"

namespace {

using norvane::Error;
using norvane::Status;

int report(const Error& error) {
  std::cerr << "Error: " << error.chain() << "\n";
  return 1;
}

// Runs a role's task on a runtime built only now, after every check.
norvane::Result<Status> run_role(boost::asio::awaitable<Status> task) {
  try {
    norvane::async::Runtime runtime;
    auto outcome = runtime.block_on(std::move(task));
    if (!outcome.ok()) return Status(norvane::Unexpected(outcome.error()));
    return std::move(outcome).value();
  } catch (const std::exception& e) {
    return norvane::fail(e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A write to a pipe whose reader is gone fails with an error the writer reports.
  ::signal(SIGPIPE, SIG_IGN);
  norvane::macos::Args args;
  if (auto status = norvane::macos::parse_args(argc, argv, args)) return *status;

  if (args.worker) {
    if (!norvane::macos::end_with_parent()) {
      std::cerr << "Error: the process that started the service worker has ended\n";
      return 1;
    }
    auto ran = run_role(norvane::macos::run_worker(norvane::macos::production_services, STDIN_FILENO, STDOUT_FILENO));
    if (!ran) return report(ran.error());
    // The worker records its own failures in the log.
    return ran->ok() ? 0 : report(ran->error());
  }

  auto startup = norvane::macos::derive_startup(args, norvane::macos::Environment::of_process());
  if (!startup) return report(startup.error());
  norvane::macos::install_panic_logger(startup->paths.log, norvane::macos::kParentLabel);
  auto ran = run_role(norvane::macos::run_parent(*startup));
  if (!ran) return report(ran.error());
  if (!ran->ok()) {
    norvane::macos::record_failure(startup->paths.log, norvane::macos::kParentLabel, ran->error());
    return report(ran->error());
  }
  return 0;
}
