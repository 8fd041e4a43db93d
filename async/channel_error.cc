/*
 * Turns the two channel error codes into the short texts shown to users.
 */
#include "async/channel_error.h"

namespace norvane::async {

std::string_view message(SendError error) {
  return error == SendError::full ? "no available capacity" : "channel closed";
}

std::string_view message(TryRecvError error) {
  return error == TryRecvError::empty ? "channel empty" : "channel closed";
}

}  // namespace norvane::async
