#include "desktop-common/desktop_error.h"

#include <fmt/format.h>

#include "search/loopback_http.h"

namespace norvane::desktop {

using Kind = DesktopError::Kind;

std::string http_status_text(std::uint16_t status) { return search::status_text(status); }

DesktopError DesktopError::local_server(Error cause) {
  DesktopError e(Kind::LocalServer);
  e.cause_ = std::move(cause);
  return e;
}

DesktopError DesktopError::invalid_api_url(std::string text) {
  DesktopError e(Kind::InvalidApiUrl);
  e.text_ = std::move(text);
  return e;
}

namespace {

// Removes every " for url (…)" from an HTTP client's error text.
std::string without_url(std::string text) {
  const std::string marker = " for url (";
  for (std::size_t at; (at = text.find(marker)) != std::string::npos;) {
    std::size_t close = text.find(')', at + marker.size());
    if (close == std::string::npos) {
      text.erase(at);
      break;
    }
    text.erase(at, close + 1 - at);
  }
  return text;
}

Error strip_urls(const Error& error) {
  if (error.cause() == nullptr) return Error(without_url(error.message()));
  return Error(without_url(error.message()), strip_urls(*error.cause()));
}

}  // namespace

DesktopError DesktopError::request(std::string_view operation, const Error& http_error) {
  DesktopError e(Kind::Request);
  e.operation_ = std::string(operation);
  e.cause_ = strip_urls(http_error);
  return e;
}

DesktopError DesktopError::response(std::string_view operation, std::uint16_t status, std::string_view body) {
  DesktopError e(Kind::Response);
  e.operation_ = std::string(operation);
  e.status_ = status;
  e.text_ = search::lossy_utf8(body);
  return e;
}

DesktopError DesktopError::json(std::string_view operation, Error cause) {
  DesktopError e(Kind::Json);
  e.operation_ = std::string(operation);
  e.cause_ = std::move(cause);
  return e;
}

DesktopError DesktopError::workos(Error cause) {
  DesktopError e(Kind::Workos);
  e.cause_ = std::move(cause);
  return e;
}

DesktopError DesktopError::open_browser(Error cause) {
  DesktopError e(Kind::OpenBrowser);
  e.cause_ = std::move(cause);
  return e;
}

DesktopError DesktopError::credential_store(std::string_view operation, Error cause) {
  DesktopError e(Kind::CredentialStore);
  e.operation_ = std::string(operation);
  e.cause_ = std::move(cause);
  return e;
}

DesktopError DesktopError::keychain_access_blocked() { return DesktopError(Kind::KeychainAccessBlocked); }
DesktopError DesktopError::not_logged_in() { return DesktopError(Kind::NotLoggedIn); }
DesktopError DesktopError::authentication_rejected() { return DesktopError(Kind::AuthenticationRejected); }
DesktopError DesktopError::login_timeout() { return DesktopError(Kind::LoginTimeout); }

DesktopError DesktopError::login_callback(std::string text) {
  DesktopError e(Kind::LoginCallback);
  e.text_ = std::move(text);
  return e;
}

DesktopError DesktopError::login_callback_io(Error cause) {
  DesktopError e(Kind::LoginCallbackIo);
  e.cause_ = std::move(cause);
  return e;
}

DesktopError DesktopError::local_file(const std::filesystem::path& path, const std::error_code& error) {
  return local_file(path, Error(error.message()));
}

DesktopError DesktopError::local_file(const std::filesystem::path& path, Error cause) {
  DesktopError e(Kind::LocalFile);
  e.path_ = path;
  e.cause_ = std::move(cause);
  return e;
}

DesktopError DesktopError::home_directory() { return DesktopError(Kind::HomeDirectory); }

DesktopError DesktopError::mcp_host_unavailable(std::string_view host) {
  DesktopError e(Kind::McpHostUnavailable);
  e.operation_ = std::string(host);
  return e;
}

DesktopError DesktopError::mcp_install(std::string_view host, std::string message) {
  DesktopError e(Kind::McpInstall);
  e.operation_ = std::string(host);
  e.text_ = std::move(message);
  return e;
}

DesktopError DesktopError::invalid_restore_response() { return DesktopError(Kind::InvalidRestoreResponse); }
DesktopError DesktopError::restore_digest_mismatch() { return DesktopError(Kind::RestoreDigestMismatch); }

DesktopError DesktopError::invalid_project(std::string text) {
  DesktopError e(Kind::InvalidProject);
  e.text_ = std::move(text);
  return e;
}

DesktopError DesktopError::invalid_state(std::string text) {
  DesktopError e(Kind::InvalidState);
  e.text_ = std::move(text);
  return e;
}

DesktopError DesktopError::invalid_restore_destination(std::string text) {
  DesktopError e(Kind::InvalidRestoreDestination);
  e.text_ = std::move(text);
  return e;
}

DesktopError DesktopError::restore_destination_exists(const std::filesystem::path& path) {
  DesktopError e(Kind::RestoreDestinationExists);
  e.path_ = path;
  return e;
}

DesktopError DesktopError::active_chat_check(std::string text) {
  DesktopError e(Kind::ActiveChatCheck);
  e.text_ = std::move(text);
  return e;
}

std::string DesktopError::message() const {
  const std::string cause = cause_ ? cause_->message() : std::string();
  const std::string path = path_ ? path_->string() : std::string();
  switch (kind_) {
    case Kind::LocalServer: return "local MCP server failed: " + cause;
    case Kind::InvalidApiUrl: return "invalid API URL: " + text_;
    case Kind::Request: return operation_ + " request failed: " + cause;
    case Kind::Response: return operation_ + " failed with " + http_status_text(*status_) + ": " + text_;
    case Kind::Json: return operation_ + " JSON failed: " + cause;
    case Kind::Workos: return "WorkOS authentication failed: " + cause;
    case Kind::OpenBrowser: return "could not open the login page: " + cause;
    case Kind::CredentialStore: return "credential store failed while " + operation_ + ": " + cause;
    case Kind::KeychainAccessBlocked:
      return "Keychain access was denied. Allow Norvane to use its saved login and try again.";
    case Kind::NotLoggedIn: return "not logged in; run `norvane-client login` first";
    case Kind::AuthenticationRejected: return "authentication was rejected; run `norvane-client login` again";
    case Kind::LoginTimeout: return "login timed out";
    case Kind::LoginCallback: return "login callback failed: " + text_;
    case Kind::LoginCallbackIo: return "login callback I/O failed: " + cause;
    case Kind::LocalFile: return "could not access " + path + ": " + cause;
    case Kind::HomeDirectory: return "could not find the current user's home directory";
    case Kind::McpHostUnavailable: return operation_ + " is not installed or is not available on PATH";
    case Kind::McpInstall: return operation_ + " rejected its MCP configuration: " + text_;
    case Kind::InvalidRestoreResponse: return "chat restore response did not include a valid content hash";
    case Kind::RestoreDigestMismatch: return "restored chat bytes did not match the server content hash";
    case Kind::InvalidProject: return "invalid project identity: " + text_;
    case Kind::InvalidState: return "invalid local state: " + text_;
    case Kind::InvalidRestoreDestination: return "invalid restore destination: " + text_;
    case Kind::RestoreDestinationExists: return "restore destination already contains different bytes: " + path;
    case Kind::ActiveChatCheck: return "could not determine active chat files: " + text_;
  }
  return {};
}

namespace {

std::string debug_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

std::string DesktopError::debug() const {
  const std::string cause = cause_ ? debug_text(cause_->message()) : std::string();
  const std::string path = path_ ? debug_text(path_->string()) : std::string();
  switch (kind_) {
    case Kind::LocalServer: return "LocalServer(" + cause + ")";
    case Kind::InvalidApiUrl: return "InvalidApiUrl(" + debug_text(text_) + ")";
    case Kind::Request: return "Request { operation: " + debug_text(operation_) + ", source: " + cause + " }";
    case Kind::Response:
      return fmt::format("Response {{ operation: {}, status: {}, body: {} }}", debug_text(operation_), *status_, debug_text(text_));
    case Kind::Json: return "Json { operation: " + debug_text(operation_) + ", source: " + cause + " }";
    case Kind::Workos: return "Workos(" + cause + ")";
    case Kind::OpenBrowser: return "OpenBrowser(" + cause + ")";
    case Kind::CredentialStore: return "CredentialStore { operation: " + debug_text(operation_) + ", source: " + cause + " }";
    case Kind::KeychainAccessBlocked: return "KeychainAccessBlocked";
    case Kind::NotLoggedIn: return "NotLoggedIn";
    case Kind::AuthenticationRejected: return "AuthenticationRejected";
    case Kind::LoginTimeout: return "LoginTimeout";
    case Kind::LoginCallback: return "LoginCallback(" + debug_text(text_) + ")";
    case Kind::LoginCallbackIo: return "LoginCallbackIo(" + cause + ")";
    case Kind::LocalFile: return "LocalFile { path: " + path + ", source: " + cause + " }";
    case Kind::HomeDirectory: return "HomeDirectory";
    case Kind::McpHostUnavailable: return "McpHostUnavailable { host: " + debug_text(operation_) + " }";
    case Kind::McpInstall: return "McpInstall { host: " + debug_text(operation_) + ", message: " + debug_text(text_) + " }";
    case Kind::InvalidRestoreResponse: return "InvalidRestoreResponse";
    case Kind::RestoreDigestMismatch: return "RestoreDigestMismatch";
    case Kind::InvalidProject: return "InvalidProject(" + debug_text(text_) + ")";
    case Kind::InvalidState: return "InvalidState(" + debug_text(text_) + ")";
    case Kind::InvalidRestoreDestination: return "InvalidRestoreDestination(" + debug_text(text_) + ")";
    case Kind::RestoreDestinationExists: return "RestoreDestinationExists(" + path + ")";
    case Kind::ActiveChatCheck: return "ActiveChatCheck(" + debug_text(text_) + ")";
  }
  return {};
}

Error DesktopError::to_error() const {
  if (cause_) return Error(message(), *cause_);
  return Error(message());
}

}  // namespace norvane::desktop
