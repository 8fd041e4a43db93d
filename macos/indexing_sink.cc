#include "macos/indexing_sink.h"

#include <memory>

#include "common/overloaded.h"
#include "macos/diagnostic_log.h"

namespace norvane::macos {

std::function<void(const desktop::IndexingEvent&)> indexing_event_sink(std::filesystem::path log,
                                                                       async::Sender<RestartRequest> restart) {
  // The function is copyable; the sender is shared by its copies.
  auto sender = std::make_shared<async::Sender<RestartRequest>>(std::move(restart));
  return [log = std::move(log), sender](const desktop::IndexingEvent& event) {
    auto failed = [&](const Error& error) { (void)append_log(log, "Local indexing failed: " + error.chain()); };
    std::visit(Overloaded{
                   [&](const desktop::IndexingChat& chat) {
                     if (!chat.result) failed(chat.result.error());
                   },
                   [&](const desktop::IndexingFailed& pass) { failed(pass.error); },
                   [&](const desktop::IndexingFinished& finished) {
                     // A full queue already holds the one restart this asks for.
                     if (finished.turbo_was_on) (void)sender->try_send(RestartRequest{});
                   },
                   [](const auto&) {},
               },
               event);
  };
}

}  // namespace norvane::macos
