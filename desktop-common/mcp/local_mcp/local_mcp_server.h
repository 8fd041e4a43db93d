#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "desktop-common/desktop_error.h"
#include "desktop-common/mcp/local_mcp/local_mcp.h"
#include "desktop-common/mcp/mcp_server/mcp_http.h"

// The local MCP server as the worker runtime runs it:
//   auto server = LocalMcpServer::bind(context, port, store, home, state_path, reader);  // before the engine starts
//   agent setup uses server->url();
//   co_spawn(..., server->serve(), ...);          // beside the other services
//   on their end: server->stop(); wait at most 5 s for serve() to return, then log "local MCP stopped".
namespace norvane::desktop::local_mcp {

class LocalMcpServer {
 public:
  // Binds 127.0.0.1:`port` (0: any free port) and builds the `LocalMcp`, loading the saved state.
  static Result<std::unique_ptr<LocalMcpServer>, DesktopError> bind(boost::asio::io_context& context, std::uint16_t port,
                                                                    ApplicationStore store, std::filesystem::path home,
                                                                    std::filesystem::path state_path,
                                                                    const SavedStateReader& reader = {});

  std::uint16_t port() const { return http_.port(); }
  // "http://127.0.0.1:{port}/mcp"
  std::string url() const;
  LocalMcp& mcp() { return *mcp_; }

  // Serves until `stop`, then returns once the requests in progress are answered; fails with
  // "local MCP server failed: {}" when accepting fails for good.
  boost::asio::awaitable<Result<void, DesktopError>> serve();
  // Callable from any thread.
  void stop() { http_.stop(); }

 private:
  LocalMcpServer(boost::asio::io_context& context, std::shared_ptr<LocalMcp> mcp);

  std::shared_ptr<LocalMcp> mcp_;
  mcp::McpHttpServer http_;
};

}  // namespace norvane::desktop::local_mcp
