/*
 * Wraps the MCP HTTP server around one LocalMcp service. `bind` checks the paths, builds the
 * service from the saved state and opens the listener; `serve` then runs until `stop`. This object
 * and the HTTP server hold the same LocalMcp through one shared pointer, so tool bodies and
 * services set through `mcp()` are the ones the HTTP side calls.
 */
#include "desktop-common/mcp/local_mcp/local_mcp_server.h"

#include "async/peer_user.h"

namespace norvane::desktop::local_mcp {

LocalMcpServer::LocalMcpServer(boost::asio::io_context& context, std::shared_ptr<LocalMcp> mcp)
    : mcp_(mcp), http_(context, std::move(mcp)) {
  // The agents connect as this user; another user's process must not read the history, nor hold
  // the connections the agents need.
  http_.set_peer_check(async::is_own_user_peer);
}

Result<std::unique_ptr<LocalMcpServer>, DesktopError> LocalMcpServer::bind(boost::asio::io_context& context,
                                                                           std::uint16_t port, ApplicationStore store,
                                                                           std::filesystem::path home,
                                                                           std::filesystem::path state_path,
                                                                           const SavedStateReader& reader) {
  // A relative path fails here, before the saved state is loaded or the port is bound.
  if (!home.is_absolute() || !state_path.is_absolute()) {
    return Unexpected(DesktopError::invalid_state("home and state paths must be absolute"));
  }
  auto created = LocalMcp::create(std::move(store), std::move(state_path), std::move(home), reader);
  if (!created.ok()) return Unexpected(std::move(created).error());
  // The constructor is private, so `make_unique` cannot reach it. The built LocalMcp is moved into
  // the shared pointer that both members keep.
  std::unique_ptr<LocalMcpServer> server(
      new LocalMcpServer(context, std::make_shared<LocalMcp>(std::move(created).value())));
  // The service is built before binding, so a bind failure drops the server and its loaded service
  // together.
  if (auto bound = server->http_.bind(port); !bound.ok()) {
    return Unexpected(DesktopError::local_server(std::move(bound).error()));
  }
  return server;
}

// Uses the port actually bound, so a bind with port 0 yields the port the system chose.
std::string LocalMcpServer::url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/mcp"; }

boost::asio::awaitable<Result<void, DesktopError>> LocalMcpServer::serve() {
  auto served = co_await http_.serve();
  if (!served.ok()) co_return Unexpected(DesktopError::local_server(std::move(served).error()));
  co_return Result<void, DesktopError>();
}

}  // namespace norvane::desktop::local_mcp
