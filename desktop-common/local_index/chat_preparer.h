#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "async/oneshot.h"
#include "common-api/uuid.h"
#include "desktop-common/local_index/prepared_chat.h"
#include "desktop-common/model/local_trace.h"

namespace norvane::desktop {

// Chat files larger than this are read when their turn comes, never ahead, and a chat whose
// planned documents (their JSON and ids) come to more is not held: a prepared chat holds them in
// memory until the engine has them.
inline constexpr std::uint64_t kPrepareAheadMaxBytes = std::uint64_t{64} << 20;

// Reads and prepares one chat ahead on a thread of its own, so that the next chat is parsed while
// the engine ingests the previous one. It holds at most one chat; it touches no catalog, index or
// store, so everything those see keeps its order.
class ChatPreparer {
 public:
  // `stop` (the owner's) abandons the chat in preparation as `drop` does. A chat whose planned
  // documents hold more than `hold_limit` bytes is not held.
  explicit ChatPreparer(std::stop_token stop = {}, std::uint64_t hold_limit = kPrepareAheadMaxBytes)
      : stop_(std::move(stop)), hold_limit_(hold_limit) {}
  ChatPreparer(const ChatPreparer&) = delete;
  ChatPreparer& operator=(const ChatPreparer&) = delete;
  // Abandons the chat in preparation and waits for the thread.
  ~ChatPreparer();

  // Starts reading `trace` and preparing its documents for `owner` (none when its content hash is
  // `indexed_hash`), dropping a chat still held.
  void start(LocalTrace trace, common_api::Uuid owner, std::optional<std::string> indexed_hash);
  bool holds() const { return static_cast<bool>(pending_); }
  // The chat held, once ready, when it is `trace` for `owner`; otherwise what is held is dropped
  // and nothing is given. Nothing also when the preparation itself failed or was stopped.
  boost::asio::awaitable<std::optional<PreparedChat>> take(const LocalTrace& trace, const common_api::Uuid& owner);
  // Abandons the chat held: its read stops at the next chunk and what it made is dropped.
  void drop();

 private:
  std::stop_token stop_;
  std::uint64_t hold_limit_;
  boost::asio::thread_pool thread_{1};
  std::stop_source cancel_;
  async::OneshotReceiver<PreparedChat> pending_;
  std::string path_;
  common_api::Uuid owner_;
};

}  // namespace norvane::desktop
