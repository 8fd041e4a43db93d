#pragma once

#include <memory>
#include <string>
#include <utility>

namespace norvane {

// A failure as a value: its own message and, where it wraps another failure, the cause.
// Copies share the cause chain, so passing errors around is cheap.
class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

  // Wraps this error as the cause of a new one: `read_file().error().context("loading state")`.
  Error context(std::string message) const& { return Error(std::move(message), *this); }

  // The message followed by each cause, joined by ": ".
  std::string chain() const;

  friend bool operator==(const Error& a, const Error& b);

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

}  // namespace norvane
