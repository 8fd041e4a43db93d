// The tool restore_chat.

#include "desktop-common/local_mcp/local_mcp.h"

namespace norvane::desktop::local_mcp {

boost::asio::awaitable<ToolOutcome> LocalMcp::restore_chat(RestoreRequest) const {
  co_return Unexpected(std::string("this tool is not available yet"));
}

}  // namespace norvane::desktop::local_mcp
