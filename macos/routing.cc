#include "macos/routing.h"

#include "common/overloaded.h"

#include <type_traits>

namespace norvane::macos {

namespace {

using desktop::Activity;
using desktop::AppSnapshot;
using desktop::ApplicationStore;
using desktop::Lifecycle;
using desktop::NotificationKind;
using desktop::StatusKind;
using desktop::StatusLine;
using desktop::StatusSlot;

bool signed_in_and_regular(const AppSnapshot& snapshot) {
  return snapshot.session.signed_in.has_value() && snapshot.lifecycle == Lifecycle::regular;
}

bool search_stopped(const AppSnapshot& snapshot) { return snapshot.local.kind == StatusKind::search_service_stopped; }

// Whether a command of this family may start now; "always" for those that cannot pile up.
bool admitted(const AppCommand& command, const AppSnapshot& snapshot) {
  return std::visit(
      Overloaded{
          [&](const AppCommand::Service& s) {
            return std::holds_alternative<desktop::ServiceCommand::Scan>(s.command.value) ||
                   snapshot.preferences_pending == 0;
          },
          [&](const AppCommand::Login&) { return snapshot.activities.account == Activity::idle; },
          [&](const AppCommand::Logout&) { return snapshot.activities.account == Activity::idle; },
          [&](const AppCommand::ReopenLogin&) { return snapshot.activities.account == Activity::signing_in; },
          [&](const AppCommand::Cleanup& c) { return !c.confirmed || snapshot.activities.cleanup == Activity::idle; },
          [&](const AppCommand::InstallMcp& m) {
            return m.host == desktop::McpTarget::codex ? !snapshot.mcp_setup.codex : !snapshot.mcp_setup.claude_code;
          },
          [](const AppCommand::SetTurbo&) { return true; },
          [](const AppCommand::RestartSearchService&) { return true; },
      },
      command.value);
}

// Shows the command as running before it reaches its task.
void mark(const AppCommand& command, ApplicationStore& store) {
  std::visit(Overloaded{
                 [&](const AppCommand::Service& s) {
                   if (auto* upload = std::get_if<desktop::ServiceCommand::UploadAll>(&s.command.value)) {
                     store.upload_all_requested(upload->enabled);
                   }
                 },
                 [&](const AppCommand::InstallMcp& m) { store.mcp_setup_started(m.host); },
                 [&](const AppCommand::Login&) {
                   store.status(StatusSlot::account, StatusLine::of(StatusKind::updating_chats), Activity::signing_in);
                 },
                 [&](const AppCommand::Logout&) {
                   store.status(StatusSlot::account, StatusLine::of(StatusKind::signing_out), Activity::signing_out);
                 },
                 [&](const AppCommand::Cleanup& c) {
                   if (!c.confirmed) return;
                   store.cleanup_removal_started();
                   store.status(StatusSlot::cleanup, StatusLine::of(StatusKind::checking_saved_copies),
                                Activity::cleaning_up);
                 },
                 [](const auto&) {},
             },
             command.value);
}

void route_command(UiAction action, ApplicationStore& store, CommandSender& commands) {
  auto command = command_of(std::move(action), *store.snapshot());
  if (!command) return;
  if (auto accepted = accept_command(std::move(*command), store, commands); !accepted) {
    notify_failure(store, accepted.error());
  }
}

void set_turbo_indexing(bool enabled, ApplicationStore& store, CommandSender& commands) {
  // Undo restores what was shown before, not the opposite of the request.
  bool before = store.snapshot()->turbo.enabled;
  store.set_turbo(enabled);
  if (enabled && !store.snapshot()->turbo.enabled) {
    notify_failure(store, Error(std::string(kTurboUnavailableText)));
    return;
  }
  if (auto accepted = accept_command(AppCommand{AppCommand::SetTurbo{enabled}}, store, commands); !accepted) {
    store.set_turbo(before);
    notify_failure(store, accepted.error());
  }
}

template <typename Page>
void route_page(ApplicationStore& store, bool unavailable_notice, Page request) {
  if (store.snapshot()->lifecycle != Lifecycle::regular) {
    if (unavailable_notice) store.notify(NotificationKind::view_unavailable());
    return;
  }
  if (auto done = request(); !done) notify_failure(store, done.error());
}

}  // namespace

std::optional<AppCommand> command_of(UiAction action, const AppSnapshot& snapshot) {
  using R = std::optional<AppCommand>;
  return std::visit(
      Overloaded{
          [](Login&) -> R { return AppCommand{AppCommand::Login{}}; },
          [](ReopenLogin&) -> R { return AppCommand{AppCommand::ReopenLogin{}}; },
          [](Logout&) -> R { return AppCommand{AppCommand::Logout{}}; },
          [](InstallMcp& a) -> R { return AppCommand{AppCommand::InstallMcp{a.host}}; },
          [&](RestartSearchService&) -> R {
            if (!search_stopped(snapshot)) return std::nullopt;
            return AppCommand{AppCommand::RestartSearchService{}};
          },
          [&](Scan&) -> R {
            if (!signed_in_and_regular(snapshot)) return std::nullopt;
            return AppCommand{AppCommand::Service{desktop::ServiceCommand{desktop::ServiceCommand::Scan{}}}};
          },
          [&](CleanupPreview& a) -> R {
            if (!signed_in_and_regular(snapshot)) return std::nullopt;
            return AppCommand{AppCommand::Cleanup{false, a.scope}};
          },
          [&](Cleanup&) -> R {
            if (!signed_in_and_regular(snapshot)) return std::nullopt;
            return AppCommand{AppCommand::Cleanup{true, snapshot.cleanup_scope}};
          },
          [&](UploadAll& a) -> R {
            if (!signed_in_and_regular(snapshot)) return std::nullopt;
            return AppCommand{
                AppCommand::Service{desktop::ServiceCommand{desktop::ServiceCommand::UploadAll{a.enabled}}}};
          },
          [](auto&) -> R { return std::nullopt; },
      },
      static_cast<UiAction::variant&>(action));
}

Status accept_command(AppCommand command, ApplicationStore& store, CommandSender& commands) {
  auto snapshot = store.snapshot();
  if (snapshot->lifecycle != Lifecycle::regular) return fail(std::string(kNotReadyText));
  if (std::holds_alternative<AppCommand::RestartSearchService>(command.value) && !search_stopped(*snapshot)) {
    return fail(std::string(kAlreadyRunningText));
  }
  if (!admitted(command, *snapshot)) return fail(std::string(kSimilarActionText));
  // The slot comes first: a marked command must always reach its task, or its mark would stick.
  auto permit = commands.try_reserve();
  if (!permit) return fail(std::string(kBusyText) + ": " + std::string(async::message(permit.error())));
  mark(command, store);
  permit->send(std::move(command));
  return {};
}

void notify_failure(ApplicationStore& store, const desktop::DesktopError& failure) {
  store.notify(NotificationKind::action_failed(failure.display()));
}

void notify_failure(ApplicationStore& store, const Error& failure) {
  store.notify(NotificationKind::action_failed(failure.message()));
}

bool handle_worker_action(UiAction action, ApplicationStore& store, CommandSender& commands,
                          StopSlot& stop) {
  if (std::holds_alternative<Quit>(action)) {
    store.lifecycle(Lifecycle::quitting);
    if (stop) {
      (void)stop->send();
      stop.reset();
    }
    return true;
  }
  if (store.snapshot()->lifecycle != Lifecycle::regular) return false;
  std::visit(Overloaded{
                 [&](CleanupPage& a) {
                   if (auto done = store.request_cleanup_page(a.number, std::move(a.query)); !done) {
                     notify_failure(store, done.error());
                   }
                 },
                 [&](CheckForUpdates&) { store.request_update_check(); },
                 [&](UpdaterStatus& a) { store.updater_status(a.available, a.completed_id); },
                 [&](PublishNotification& a) { store.notify(std::move(a.notification)); },
                 [&](DismissNotification& a) { store.dismiss_notification(a.id); },
                 [&](SetTurboIndexing& a) { set_turbo_indexing(a.enabled, store, commands); },
                 [&](ChatPage& a) {
                   route_page(store, true, [&] {
                     return store.request_chat_page_scoped(a.number, std::move(a.query), a.filter,
                                                           std::move(a.project_id), std::move(a.worktree_path));
                   });
                 },
                 [&](ProjectPage& a) {
                   route_page(store, true, [&] { return store.request_project_page(a.number, std::move(a.query)); });
                 },
                 [&](RelatedPage& a) { route_page(store, false, [&] { return store.set_related_page(a.number); }); },
                 [&](OpenChat& a) {
                   if (store.snapshot()->lifecycle == Lifecycle::regular) store.select_chat(a.id);
                 },
                 [&](Quit&) {},
                 [&](auto&) { route_command(std::move(action), store, commands); },
             },
             static_cast<UiAction::variant&>(action));
  return false;
}

}  // namespace norvane::macos
