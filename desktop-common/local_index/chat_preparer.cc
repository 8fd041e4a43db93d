#include "desktop-common/local_index/chat_preparer.h"

#include <boost/asio/post.hpp>

#include <utility>

namespace norvane::desktop {

ChatPreparer::~ChatPreparer() {
  drop();
  thread_.join();
}

void ChatPreparer::start(LocalTrace trace, common_api::Uuid owner, std::optional<std::string> indexed_hash) {
  drop();
  cancel_ = std::stop_source();
  auto [tx, rx] = async::oneshot<PreparedChat>();
  pending_ = std::move(rx);
  path_ = trace.path;
  owner_ = owner;
  boost::asio::post(thread_, [trace = std::move(trace), owner, indexed_hash = std::move(indexed_hash),
                              cancel = cancel_, stop = stop_, limit = hold_limit_, tx = std::move(tx)]() mutable {
    std::stop_callback forward(stop, [&cancel] { cancel.request_stop(); });
    // A preparation that throws, or whose plan is too large to hold ahead, sends nothing: the
    // chat is then read when its turn comes.
    try {
      PreparedChat prepared = prepare_chat(std::move(trace), owner, std::move(indexed_hash), cancel.get_token());
      if (prepared.documents && *prepared.documents &&
          (*prepared.documents)->held_bytes() > limit) {
        return;
      }
      (void)tx.send(std::move(prepared));
    } catch (const std::exception&) {
    }
  });
}

boost::asio::awaitable<std::optional<PreparedChat>> ChatPreparer::take(const LocalTrace& trace,
                                                                         const common_api::Uuid& owner) {
  if (!pending_) co_return std::nullopt;
  if (path_ != trace.path || owner_ != owner) {
    drop();
    co_return std::nullopt;
  }
  // Taken out first: a wait cut short drops the chat with the receiver.
  async::OneshotReceiver<PreparedChat> pending = std::move(pending_);
  auto prepared = co_await pending.recv();
  // A preparation the owner's stop cut short is no read of the chat.
  if (stop_.stop_requested() || (prepared && !prepared->is_for(trace, owner))) co_return std::nullopt;
  co_return prepared;
}

void ChatPreparer::drop() {
  if (!pending_) return;
  cancel_.request_stop();
  pending_ = {};
}

}  // namespace norvane::desktop
