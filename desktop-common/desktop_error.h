#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "common/error.h"

namespace norvane::desktop {

// How an HTTP request failed to get a complete response: callers tell a failed connection and a
// time-out from other failures.
enum class RequestFailure { connect, timeout, tls, other };

// The error of the desktop service code: one kind per failure, each with a fixed English
// message, most with a detail or a cause. The message is the whole user-facing text.
class DesktopError {
 public:
  enum class Kind {
    local_server,
    invalid_api_url,
    request,
    response,
    json,
    workos,
    open_browser,
    credential_store,
    keychain_access_blocked,
    not_logged_in,
    authentication_rejected,
    login_timeout,
    login_callback,
    login_callback_io,
    local_file,
    home_directory,
    mcp_host_unavailable,
    mcp_install,
    invalid_restore_response,
    restore_digest_mismatch,
    invalid_project,
    invalid_state,
    invalid_restore_destination,
    restore_destination_exists,
    active_chat_check,
  };

  static DesktopError local_server(Error cause);
  static DesktopError invalid_api_url(std::string text);
  // The cause's text loses the request URL, so the message never shows one.
  static DesktopError request(std::string_view operation, const Error& http_error,
                              RequestFailure failure = RequestFailure::other);
  static DesktopError response(std::string_view operation, std::uint16_t status, std::string_view body);
  static DesktopError json(std::string_view operation, Error cause);
  static DesktopError workos(Error cause);
  static DesktopError open_browser(Error cause);
  static DesktopError credential_store(std::string_view operation, Error cause);
  static DesktopError keychain_access_blocked();
  static DesktopError not_logged_in();
  static DesktopError authentication_rejected();
  static DesktopError login_timeout();
  static DesktopError login_callback(std::string text);
  static DesktopError login_callback_io(Error cause);
  static DesktopError local_file(const std::filesystem::path& path, const std::error_code& error);
  static DesktopError local_file(const std::filesystem::path& path, Error cause);
  static DesktopError home_directory();
  static DesktopError mcp_host_unavailable(std::string_view host);
  static DesktopError mcp_install(std::string_view host, std::string message);
  static DesktopError invalid_restore_response();
  static DesktopError restore_digest_mismatch();
  static DesktopError invalid_project(std::string text);
  static DesktopError invalid_state(std::string text);
  static DesktopError invalid_restore_destination(std::string text);
  static DesktopError restore_destination_exists(const std::filesystem::path& path);
  static DesktopError active_chat_check(std::string text);

  Kind kind() const { return kind_; }
  // The display text: the whole user-facing message.
  std::string display() const;
  // The wrapped cause, for the kinds that have one.
  const Error* source() const { return cause_ ? &*cause_ : nullptr; }
  // The kind and its fields, e.g. `Response { operation: "project search", status: 404, body: "x" }`.
  std::string debug() const;
  // As a general error: the message, with the cause as the next link of the chain.
  Error to_error() const;

  const std::string& operation() const { return operation_; }
  std::optional<std::uint16_t> status() const { return status_; }
  const std::string& body() const { return text_; }
  const std::string& text() const { return text_; }
  const std::optional<std::filesystem::path>& path() const { return path_; }
  // How the request of a `Request` error failed.
  std::optional<RequestFailure> request_failure() const { return request_failure_; }

  friend bool operator==(const DesktopError&, const DesktopError&) = default;

 private:
  explicit DesktopError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::string operation_;  // operation, or host for the MCP kinds
  std::string text_;       // the text detail, the body, or the MCP message
  std::optional<std::uint16_t> status_;
  std::optional<std::filesystem::path> path_;
  std::optional<Error> cause_;
  std::optional<RequestFailure> request_failure_;
};

// The standard reason phrase of an HTTP status: "404 Not Found"; "599 <unknown status code>".
std::string http_status_text(std::uint16_t status);

}  // namespace norvane::desktop
