#include "desktop-common/desktop_error.h"

#include <gtest/gtest.h>

namespace norvane::desktop {
namespace {

struct MessageCase {
  DesktopError error;
  std::string message;
  bool has_source;
};

TEST(DesktopErrorTest, MessagesAndSources) {
  const std::vector<MessageCase> cases = {
      {DesktopError::local_server(Error("Address in use")), "local MCP server failed: Address in use", true},
      {DesktopError::invalid_api_url("bad"), "invalid API URL: bad", false},
      {DesktopError::request("uploading chat", Error("error sending request for url (https://up.example/x?sig=1): timed out")),
       "uploading chat request failed: error sending request: timed out", true},
      {DesktopError::response("project search", 404, "missing"), "project search failed with 404 Not Found: missing", false},
      {DesktopError::response("project search", 599, "odd"), "project search failed with 599 <unknown status code>: odd", false},
      {DesktopError::response("restore", 500, "a\xFFz"), "restore failed with 500 Internal Server Error: a\xEF\xBF\xBDz", false},
      {DesktopError::json("reading state", Error("missing field `x`")), "reading state JSON failed: missing field `x`", true},
      {DesktopError::workos(Error("denied")), "WorkOS authentication failed: denied", true},
      {DesktopError::open_browser(Error("no browser")), "could not open the login page: no browser", true},
      {DesktopError::credential_store("saving the token", Error("locked")),
       "credential store failed while saving the token: locked", true},
      {DesktopError::keychain_access_blocked(),
       "The keyring refused access to Norvane's saved login. Unlock the keyring (Secret Service) and try again.", false},
      {DesktopError::not_logged_in(), "not logged in; run `norvane-client login` first", false},
      {DesktopError::authentication_rejected(), "authentication was rejected; run `norvane-client login` again", false},
      {DesktopError::login_timeout(), "login timed out", false},
      {DesktopError::login_callback("state mismatch"), "login callback failed: state mismatch", false},
      {DesktopError::login_callback_io(Error("reset")), "login callback I/O failed: reset", true},
      {DesktopError::local_file("/tmp/x", std::make_error_code(std::errc::permission_denied)),
       "could not access /tmp/x: Permission denied", true},
      {DesktopError::home_directory(), "could not find the current user's home directory", false},
      {DesktopError::mcp_host_unavailable("codex"), "codex is not installed or is not available on PATH", false},
      {DesktopError::mcp_install("claude", "exit 1"), "claude rejected its MCP configuration: exit 1", false},
      {DesktopError::invalid_restore_response(), "chat restore response did not include a valid content hash", false},
      {DesktopError::restore_digest_mismatch(), "restored chat bytes did not match the server content hash", false},
      {DesktopError::invalid_project("project path must be absolute"),
       "invalid project identity: project path must be absolute", false},
      {DesktopError::invalid_state("bad"), "invalid local state: bad", false},
      {DesktopError::invalid_restore_destination("bad"), "invalid restore destination: bad", false},
      {DesktopError::restore_destination_exists("/a/b.jsonl"),
       "restore destination already contains different bytes: /a/b.jsonl", false},
      {DesktopError::active_chat_check("lsof failed"), "could not determine active chat files: lsof failed", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.message);
    EXPECT_EQ(c.error.source() != nullptr, c.has_source) << c.message;
    // The cause is also the next link of the general error's chain.
    EXPECT_EQ(c.error.to_error().cause() != nullptr, c.has_source) << c.message;
  }
}

TEST(DesktopErrorTest, KeepsItsOwnCopyOfThePath) {
  std::filesystem::path* path = new std::filesystem::path("/state/chat.jsonl");
  DesktopError error = DesktopError::local_file(*path, Error("gone"));
  delete path;
  EXPECT_EQ(error.display(), "could not access /state/chat.jsonl: gone");
  EXPECT_EQ(error.kind(), DesktopError::Kind::local_file);
}

TEST(DesktopErrorTest, DebugNamesTheKindAndFields) {
  EXPECT_EQ(DesktopError::response("project search", 404, "missing").debug(),
            "Response { operation: \"project search\", status: 404, body: \"missing\" }");
  EXPECT_EQ(DesktopError::not_logged_in().debug(), "NotLoggedIn");
  EXPECT_EQ(DesktopError::invalid_state("x").debug(), "InvalidState(\"x\")");
}

}  // namespace
}  // namespace norvane::desktop
