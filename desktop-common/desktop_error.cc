/*
 * Builds DesktopError values through one named factory per kind, each filling only the fields its
 * messages read, and renders them two ways: display() gives the user-facing sentence, and debug()
 * gives a field dump with quoted strings. request() removes URLs from the whole HTTP cause chain
 * before storing it. to_error() turns any value into a general Error whose next link is the stored
 * cause.
 */
#include "desktop-common/desktop_error.h"

#include <fmt/format.h>

#include "common/unicode.h"
#include "search/loopback_http.h"

namespace norvane::desktop {

using Kind = DesktopError::Kind;

// Delegates to the loopback HTTP module's status table, so both places print the same reason
// phrase.
std::string http_status_text(std::uint16_t status) { return search::status_text(status); }

// Each factory starts from the bare kind and sets only the fields its kind uses; the rest stay
// empty, and the defaulted operator== compares them too.
DesktopError DesktopError::local_server(Error cause) {
  DesktopError e(Kind::local_server);
  e.cause_ = std::move(cause);
  return e;
}

DesktopError DesktopError::invalid_api_url(std::string text) {
  DesktopError e(Kind::invalid_api_url);
  e.text_ = std::move(text);
  return e;
}

namespace {

// Removes every " for url (…)" from an HTTP client's error text.
std::string without_url(std::string text) {
  // The marker includes its leading space, so that space is removed with it: "timed out for url
  // (abc): reset" becomes "timed out: reset".
  const std::string marker = " for url (";
  // Each pass searches from the start again, because erasing shifts later text; every pass removes
  // the marker it found, so the loop ends.
  for (std::size_t at; (at = text.find(marker)) != std::string::npos;) {
    std::size_t close = text.find(')', at + marker.size());
    if (close == std::string::npos) {
      // With no closing parenthesis, everything from the marker on is dropped.
      text.erase(at);
      break;
    }
    text.erase(at, close + 1 - at);
  }
  return text;
}

// Recurses down the cause chain and scrubs every link, since a URL may appear at any depth; each
// link is rebuilt from its message and its cause alone.
Error strip_urls(const Error& error) {
  if (error.cause() == nullptr) return Error(without_url(error.message()));
  return Error(without_url(error.message()), strip_urls(*error.cause()));
}

}  // namespace

DesktopError DesktopError::request(std::string_view operation, const Error& http_error, RequestFailure failure) {
  DesktopError e(Kind::request);
  // The failure kind is stored apart from the text, so callers can branch on connect or timeout
  // without parsing the message.
  e.request_failure_ = failure;
  e.operation_ = std::string(operation);
  e.cause_ = strip_urls(http_error);
  return e;
}

DesktopError DesktopError::response(std::string_view operation, std::uint16_t status, std::string_view body) {
  DesktopError e(Kind::response);
  e.operation_ = std::string(operation);
  e.status_ = status;
  // The body can hold any bytes the server sent; it is passed through lossy_utf8 before it is
  // stored as text.
  e.text_ = common::lossy_utf8(body);
  return e;
}

DesktopError DesktopError::json(std::string_view operation, Error cause) {
  DesktopError e(Kind::json);
  e.operation_ = std::string(operation);
  e.cause_ = std::move(cause);
  return e;
}

DesktopError DesktopError::workos(Error cause) {
  DesktopError e(Kind::workos);
  e.cause_ = std::move(cause);
  return e;
}

DesktopError DesktopError::open_browser(Error cause) {
  DesktopError e(Kind::open_browser);
  e.cause_ = std::move(cause);
  return e;
}

DesktopError DesktopError::credential_store(std::string_view operation, Error cause) {
  DesktopError e(Kind::credential_store);
  e.operation_ = std::string(operation);
  e.cause_ = std::move(cause);
  return e;
}

DesktopError DesktopError::keychain_access_blocked() { return DesktopError(Kind::keychain_access_blocked); }
DesktopError DesktopError::not_logged_in() { return DesktopError(Kind::not_logged_in); }
DesktopError DesktopError::authentication_rejected() { return DesktopError(Kind::authentication_rejected); }
DesktopError DesktopError::login_timeout() { return DesktopError(Kind::login_timeout); }

DesktopError DesktopError::login_callback(std::string text) {
  DesktopError e(Kind::login_callback);
  e.text_ = std::move(text);
  return e;
}

DesktopError DesktopError::login_callback_io(Error cause) {
  DesktopError e(Kind::login_callback_io);
  e.cause_ = std::move(cause);
  return e;
}

DesktopError DesktopError::local_file(const std::filesystem::path& path, const std::error_code& error) {
  // The error code's message becomes a plain Error with no cause of its own.
  return local_file(path, Error(error.message()));
}

DesktopError DesktopError::local_file(const std::filesystem::path& path, Error cause) {
  DesktopError e(Kind::local_file);
  e.path_ = path;
  e.cause_ = std::move(cause);
  return e;
}

DesktopError DesktopError::home_directory() { return DesktopError(Kind::home_directory); }

DesktopError DesktopError::mcp_host_unavailable(std::string_view host) {
  DesktopError e(Kind::mcp_host_unavailable);
  // The MCP kinds keep the host in operation_, and mcp_install keeps the host's message in text_.
  e.operation_ = std::string(host);
  return e;
}

DesktopError DesktopError::mcp_install(std::string_view host, std::string message) {
  DesktopError e(Kind::mcp_install);
  e.operation_ = std::string(host);
  e.text_ = std::move(message);
  return e;
}

DesktopError DesktopError::invalid_restore_response() { return DesktopError(Kind::invalid_restore_response); }
DesktopError DesktopError::restore_digest_mismatch() { return DesktopError(Kind::restore_digest_mismatch); }

DesktopError DesktopError::invalid_project(std::string text) {
  DesktopError e(Kind::invalid_project);
  e.text_ = std::move(text);
  return e;
}

DesktopError DesktopError::invalid_state(std::string text) {
  DesktopError e(Kind::invalid_state);
  e.text_ = std::move(text);
  return e;
}

DesktopError DesktopError::invalid_restore_destination(std::string text) {
  DesktopError e(Kind::invalid_restore_destination);
  e.text_ = std::move(text);
  return e;
}

DesktopError DesktopError::restore_destination_exists(const std::filesystem::path& path) {
  DesktopError e(Kind::restore_destination_exists);
  e.path_ = path;
  return e;
}

DesktopError DesktopError::active_chat_check(std::string text) {
  DesktopError e(Kind::active_chat_check);
  e.text_ = std::move(text);
  return e;
}

std::string DesktopError::display() const {
  // Kinds without a cause or a path read these as empty strings; each case uses only what its
  // factory set.
  const std::string cause = cause_ ? cause_->message() : std::string();
  const std::string path = path_ ? path_->string() : std::string();
  switch (kind_) {
    case Kind::local_server: return "local MCP server failed: " + cause;
    case Kind::invalid_api_url: return "invalid API URL: " + text_;
    case Kind::request: return operation_ + " request failed: " + cause;
    // Only response() sets status_, so it is present for this kind: operation "project search",
    // status 404 and body "x" give "project search failed with 404 Not Found: x".
    case Kind::response: return operation_ + " failed with " + http_status_text(*status_) + ": " + text_;
    case Kind::json: return operation_ + " JSON failed: " + cause;
    case Kind::workos: return "WorkOS authentication failed: " + cause;
    case Kind::open_browser: return "could not open the login page: " + cause;
    case Kind::credential_store: return "credential store failed while " + operation_ + ": " + cause;
    case Kind::keychain_access_blocked:
      return "The keyring refused access to Norvane's saved login. Unlock the keyring (Secret Service) and try again.";
    case Kind::not_logged_in: return "not logged in; run `norvane-client login` first";
    case Kind::authentication_rejected: return "authentication was rejected; run `norvane-client login` again";
    case Kind::login_timeout: return "login timed out";
    case Kind::login_callback: return "login callback failed: " + text_;
    case Kind::login_callback_io: return "login callback I/O failed: " + cause;
    case Kind::local_file: return "could not access " + path + ": " + cause;
    case Kind::home_directory: return "could not find the current user's home directory";
    case Kind::mcp_host_unavailable: return operation_ + " is not installed or is not available on PATH";
    case Kind::mcp_install: return operation_ + " rejected its MCP configuration: " + text_;
    case Kind::invalid_restore_response: return "chat restore response did not include a valid content hash";
    case Kind::restore_digest_mismatch: return "restored chat bytes did not match the server content hash";
    case Kind::invalid_project: return "invalid project identity: " + text_;
    case Kind::invalid_state: return "invalid local state: " + text_;
    case Kind::invalid_restore_destination: return "invalid restore destination: " + text_;
    case Kind::restore_destination_exists: return "restore destination already contains different bytes: " + path;
    case Kind::active_chat_check: return "could not determine active chat files: " + text_;
  }
  // Reached only for a value outside the enumerators; the switch names every Kind.
  return {};
}

namespace {

// Wraps the text in quotes and escapes only '"' and '\'; every other byte, line feeds included,
// passes through unchanged, so a"b becomes "a\"b".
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
  // The cause and the path are quoted once here, while operation_ and text_ are quoted in each
  // case, so every field appears quoted exactly once.
  const std::string cause = cause_ ? debug_text(cause_->message()) : std::string();
  const std::string path = path_ ? debug_text(path_->string()) : std::string();
  switch (kind_) {
    case Kind::local_server: return "LocalServer(" + cause + ")";
    case Kind::invalid_api_url: return "InvalidApiUrl(" + debug_text(text_) + ")";
    case Kind::request: return "Request { operation: " + debug_text(operation_) + ", source: " + cause + " }";
    case Kind::response:
      // fmt needs doubled braces to print literal ones; the status prints as a bare number.
      return fmt::format("Response {{ operation: {}, status: {}, body: {} }}", debug_text(operation_), *status_, debug_text(text_));
    case Kind::json: return "Json { operation: " + debug_text(operation_) + ", source: " + cause + " }";
    case Kind::workos: return "Workos(" + cause + ")";
    case Kind::open_browser: return "OpenBrowser(" + cause + ")";
    case Kind::credential_store: return "CredentialStore { operation: " + debug_text(operation_) + ", source: " + cause + " }";
    case Kind::keychain_access_blocked: return "KeychainAccessBlocked";
    case Kind::not_logged_in: return "NotLoggedIn";
    case Kind::authentication_rejected: return "AuthenticationRejected";
    case Kind::login_timeout: return "LoginTimeout";
    case Kind::login_callback: return "LoginCallback(" + debug_text(text_) + ")";
    case Kind::login_callback_io: return "LoginCallbackIo(" + cause + ")";
    case Kind::local_file: return "LocalFile { path: " + path + ", source: " + cause + " }";
    case Kind::home_directory: return "HomeDirectory";
    case Kind::mcp_host_unavailable: return "McpHostUnavailable { host: " + debug_text(operation_) + " }";
    case Kind::mcp_install: return "McpInstall { host: " + debug_text(operation_) + ", message: " + debug_text(text_) + " }";
    case Kind::invalid_restore_response: return "InvalidRestoreResponse";
    case Kind::restore_digest_mismatch: return "RestoreDigestMismatch";
    case Kind::invalid_project: return "InvalidProject(" + debug_text(text_) + ")";
    case Kind::invalid_state: return "InvalidState(" + debug_text(text_) + ")";
    case Kind::invalid_restore_destination: return "InvalidRestoreDestination(" + debug_text(text_) + ")";
    case Kind::restore_destination_exists: return "RestoreDestinationExists(" + path + ")";
    case Kind::active_chat_check: return "ActiveChatCheck(" + debug_text(text_) + ")";
  }
  return {};
}

Error DesktopError::to_error() const {
  // The cause's message already appears inside display(), and the cause is also kept as the next
  // link of the chain.
  if (cause_) return Error(display(), *cause_);
  return Error(display());
}

}  // namespace norvane::desktop
