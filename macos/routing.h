#pragma once

#include <optional>
#include <string>
#include <variant>

#include "async/channel.h"
#include "async/oneshot.h"
#include "common/error.h"
#include "common/result.h"
#include "desktop-common/desktop_error.h"
#include "desktop-common/store/app_snapshot.h"
#include "desktop-common/store/application_store.h"
#include "desktop-common/store/cleanup_records.h"
#include "desktop-common/store/service_command.h"
#include "macos/ui_action.h"

// The worker's side of an interface action: what goes straight to the store, and what becomes a
// command for the service tasks.
namespace norvane::macos {

// A command for the service tasks, in the order of its variants. The commands that carry what
// the interface's action carries are the action's own records.
struct AppCommand {
  struct Service {
    desktop::ServiceCommand command;
    friend bool operator==(const Service&, const Service&) = default;
  };
  using Login = macos::Login;
  using ReopenLogin = macos::ReopenLogin;
  using Logout = macos::Logout;
  // Unlike the action, a cleanup command knows whether the user confirmed it and what it covers.
  struct Cleanup {
    bool confirmed = false;
    desktop::CleanupScope scope = desktop::CleanupScope::all;
    friend bool operator==(const Cleanup&, const Cleanup&) = default;
  };
  using InstallMcp = macos::InstallMcp;
  using SetTurbo = SetTurboIndexing;
  using RestartSearchService = macos::RestartSearchService;
  std::variant<Service, Login, ReopenLogin, Logout, Cleanup, InstallMcp, SetTurbo, RestartSearchService> value;
  friend bool operator==(const AppCommand&, const AppCommand&) = default;
};

inline constexpr std::size_t kCommandQueueCapacity = 64;
using CommandSender = async::Sender<AppCommand>;
using CommandReceiver = async::Receiver<AppCommand>;
// The worker's stop signal, held where it can be fired once.
using StopSlot = std::optional<async::OneshotSender<>>;

inline constexpr std::string_view kNotReadyText = "Norvane is not ready for this action yet";
inline constexpr std::string_view kAlreadyRunningText = "The search service is already running";
inline constexpr std::string_view kSimilarActionText = "Norvane is already handling a similar action";
inline constexpr std::string_view kBusyText = "Norvane is busy. Try this action again";
inline constexpr std::string_view kTurboUnavailableText = "Turbo is available while chats are being indexed";

// Routes one admitted action against the store. True only for quit, after which the request
// loop reads no more. Never fails: a refusal becomes a notification.
bool handle_worker_action(UiAction action, desktop::ApplicationStore& store, CommandSender& commands,
                          StopSlot& stop);

// The command an action asks for in `snapshot`, or none.
std::optional<AppCommand> command_of(UiAction action, const desktop::AppSnapshot& snapshot);

// Admits `command` against the store, reserves its queue slot, marks the store and sends it. On
// a refusal nothing was sent and the store is unchanged; the error is the text the user sees.
Status accept_command(AppCommand command, desktop::ApplicationStore& store, CommandSender& commands);

// Publishes action_failed with the failure's text: a desktop error's message, or a general
// error's outermost message.
void notify_failure(desktop::ApplicationStore& store, const desktop::DesktopError& failure);
void notify_failure(desktop::ApplicationStore& store, const Error& failure);

}  // namespace norvane::macos
