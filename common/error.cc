#include "common/error.h"

namespace norvane {

std::string Error::chain() const {
  std::string text = message_;
  for (const Error* e = cause(); e != nullptr; e = e->cause()) {
    // An error whose message already ends with its cause's ("server failed: Address in use")
    // would otherwise say it twice.
    if (text.ends_with(": " + e->message())) continue;
    text += ": ";
    text += e->message();
  }
  return text;
}

bool operator==(const Error& a, const Error& b) {
  if (a.message_ != b.message_) return false;
  if ((a.cause_ == nullptr) != (b.cause_ == nullptr)) return false;
  return a.cause_ == nullptr || *a.cause_ == *b.cause_;
}

}  // namespace norvane
