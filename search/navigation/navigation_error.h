#pragma once

#include <string>

#include "common/error.h"

namespace norvane::search::navigation {

// A navigation failure. Two failures are recognised by kind rather than by text, across modules:
// a record line over the scan budget, and a revision whose saved file is no longer current (the
// local index's read turns that one into "nothing local" and the caller asks elsewhere).
struct NavigationError {
  enum class Kind { message, scan_limit, revision_unavailable };

  Kind kind = Kind::message;
  Error error;

  // Any other error is a message error; implicit so that `NORVANE_TRY` passes errors through.
  NavigationError(Error e) : error(std::move(e)) {}  // NOLINT(google-explicit-constructor)

  static NavigationError scan_limit();
  static NavigationError revision_unavailable();

  bool is_scan_limit() const { return kind == Kind::scan_limit; }
  bool is_revision_unavailable() const { return kind == Kind::revision_unavailable; }

  const std::string& message() const { return error.message(); }
  // The type name for the two typed failures, else the message.
  std::string debug() const;

  friend bool operator==(const NavigationError&, const NavigationError&) = default;

 private:
  NavigationError(Kind k, Error e) : kind(k), error(std::move(e)) {}
};

inline constexpr const char* kScanLimitText = "record exceeds the scan budget; read the chunk or its #/raw path";
inline constexpr const char* kRevisionUnavailableText = "this chat is unavailable locally";

}  // namespace norvane::search::navigation
