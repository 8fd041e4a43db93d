#pragma once

#include <memory>
#include <string>

#include "desktop-common/account/norvane_client.h"
#include "desktop-common/local_index/background_indexer.h"
#include "desktop-common/store/application_store.h"
#include "macos/paths.h"

// What the scan, cleanup and agent-setup tasks of one run work with. Each task gets its own copy:
// the handles are shared, the texts copied.
namespace norvane::macos {

struct BackgroundContext {
  desktop::NorvaneClient client;
  Paths paths;
  std::string mcp_url;  // the local MCP server's URL
  desktop::ApplicationStore store;
  std::shared_ptr<desktop::BackgroundIndexer> indexer;
  bool manage_mcp = true;  // false with --ephemeral: agent setup is never changed
};

}  // namespace norvane::macos
