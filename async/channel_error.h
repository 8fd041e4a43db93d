#pragma once

#include <string_view>

namespace norvane::async {

// Why a value could not be put into a queue.
enum class SendError {
  full,    // "no available capacity": only try_send reports it
  closed,  // "channel closed": the receiver is gone or closed the queue
};

// Why nothing could be taken without waiting.
enum class TryRecvError {
  empty,   // nothing there yet, but more may come
  closed,  // nothing there and nothing will come
};

std::string_view message(SendError error);
std::string_view message(TryRecvError error);

}  // namespace norvane::async
