#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace norvane::desktop {

// The error of the desktop service code: one variant per failure, shown to users by its display
// text. Only the variants the store records tell apart are named so far; the account, online
// service and local-state code add theirs as they land.
class DesktopError {
 public:
  enum class Kind { not_logged_in, authentication_rejected, invalid_state, invalid_project, local_file, other };

  // Only so that Result<void, DesktopError> can hold one; never shown.
  DesktopError() : DesktopError(Kind::other, {}) {}

  static DesktopError not_logged_in() { return DesktopError(Kind::not_logged_in, {}); }
  static DesktopError authentication_rejected() { return DesktopError(Kind::authentication_rejected, {}); }
  static DesktopError invalid_state(std::string message) { return DesktopError(Kind::invalid_state, std::move(message)); }
  static DesktopError invalid_project(std::string text) { return DesktopError(Kind::invalid_project, std::move(text)); }
  static DesktopError local_file(const std::filesystem::path& path, const std::error_code& error) {
    return DesktopError(Kind::local_file, path.string() + ": " + error.message());
  }
  // Any other failure, carried with its whole display text.
  static DesktopError other(std::string display) { return DesktopError(Kind::other, std::move(display)); }

  Kind kind() const { return kind_; }
  std::string display() const;
  std::string message() const { return display(); }

  friend bool operator==(const DesktopError&, const DesktopError&) = default;

 private:
  DesktopError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

inline std::string DesktopError::display() const {
  switch (kind_) {
    case Kind::not_logged_in: return "not logged in; run `norvane-client login` first";
    case Kind::authentication_rejected: return "authentication was rejected; run `norvane-client login` again";
    case Kind::invalid_state: return "invalid local state: " + detail_;
    case Kind::invalid_project: return "invalid project identity: " + detail_;
    case Kind::local_file: return "could not access " + detail_;
    case Kind::other: return detail_;
  }
  return detail_;
}

}  // namespace norvane::desktop
