#pragma once

// The reference TypeScript SDK client, installed by scripts/install-mcp-clients.sh (./test.sh runs
// it), driven through client.mjs in desktop-common/tests/data/mcp_client/.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "async/child_process.h"
#include "common/json/reader.h"
#include "common/tests/test_data.h"

// That directory; a test of another module, whose own test data lies elsewhere, defines it.
#ifndef NORVANE_MCP_CLIENT_DIR
#define NORVANE_MCP_CLIENT_DIR NORVANE_TEST_DATA_DIR "/mcp_client"
#endif

namespace norvane::desktop::testing {

// Why a test that drives the clients skips without them.
inline constexpr const char* kMcpClientsMissing =
    "the pinned MCP clients are not installed (no npm registry?); run scripts/install-mcp-clients.sh";

// Where the install script put the clients; empty when they are missing or stale (the install
// needs the npm registry, and tests that drive the clients skip without them).
inline std::filesystem::path installed_mcp_clients() {
  namespace fs = std::filesystem;
  const char* cache = std::getenv("XDG_CACHE_HOME");
  fs::path root = cache != nullptr && *cache != '\0' ? fs::path(cache) : fs::path(std::getenv("HOME")) / ".cache";
  fs::path dir = root / "norvane" / "mcp_client";
  std::string wanted = norvane::testing::read_whole_file(NORVANE_MCP_CLIENT_DIR "/package-lock.json");
  std::ifstream installed(dir / "installed.lock", std::ios::binary);
  std::string have((std::istreambuf_iterator<char>(installed)), std::istreambuf_iterator<char>());
  if (have != wanted) return {};
  return dir / "node_modules";
}

// The Node the clients run on: the one pinned with them (Debian 12's Node 18 is too old for the
// conformance suite), or the system's where that one is not made for this computer.
inline std::string mcp_clients_node(const std::filesystem::path& modules) {
  std::filesystem::path pinned = modules / ".bin/node";
  return std::filesystem::exists(pinned) ? pinned.string() : std::string("node");
}

// Connects the SDK client to `url`, makes the calls of `calls` ([{name, arguments}]) and pings;
// its JSON report (see client.mjs), or null after a failure. `scratch` holds the calls file.
inline common::json::Value run_mcp_sdk_client(const std::string& url, const std::string& calls,
                                               const std::filesystem::path& scratch) {
  std::filesystem::path modules = installed_mcp_clients();
  if (modules.empty()) {
    ADD_FAILURE() << kMcpClientsMissing;
    return {};
  }
  std::filesystem::path calls_file = scratch / "calls.json";
  std::ofstream(calls_file, std::ios::binary | std::ios::trunc) << calls;
  async::Command command;
  command.program = mcp_clients_node(modules);
  command.args = {NORVANE_MCP_CLIENT_DIR "/client.mjs", modules.string(), url, calls_file.string()};
  auto run = async::run_with_timeout(command, std::chrono::seconds(60));
  EXPECT_TRUE(run.ok() && run->status && run->status->success()) << (run.ok() ? run->stderr_data : "");
  if (!run.ok()) return {};
  auto report = common::json::read(run->stdout_data);
  EXPECT_TRUE(report.ok()) << run->stdout_data;
  return report.ok() ? report.value() : common::json::Value();
}

}  // namespace norvane::desktop::testing
