#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/codec/codec.h"

// The two coding agents and the state of their MCP entries, as the snapshot carries them.
namespace norvane::ui {

enum class McpHost : std::uint8_t { codex, claude_code };
constexpr auto codec_schema(common::codec::Type<McpHost>) {
  return common::codec::strings<McpHost>({"codex", "claude_code"});
}
inline constexpr std::array<McpHost, 2> kMcpHosts{McpHost::codex, McpHost::claude_code};
std::string_view display_name(McpHost host);     // "Codex", "Claude Code"
std::string_view icon_asset_name(McpHost host);  // "Codex", "ClaudeCode"

// `checking` is the value before the first snapshot and `installing` is derived; the service
// sends the other five, but a line carrying either is read all the same.
enum class McpState : std::uint8_t {
  checking,
  installing,
  installed,
  missing,
  installed_for_another_server,
  host_unavailable,
  check_failed,
};
constexpr auto codec_schema(common::codec::Type<McpState>) {
  return common::codec::strings<McpState>({"checking", "installing", "installed", "missing",
                                           "installed_for_another_server", "host_unavailable", "check_failed"});
}

struct McpUpdate {
  McpState codex = McpState::checking;
  McpState claude_code = McpState::checking;
  McpState operator[](McpHost host) const { return host == McpHost::codex ? codex : claude_code; }
  friend bool operator==(const McpUpdate&, const McpUpdate&) = default;
};
constexpr auto codec_schema(common::codec::Type<McpUpdate>) {
  namespace c = common::codec;
  return c::record<McpUpdate>("McpUpdate", c::open, c::required("codex", &McpUpdate::codex),
                              c::required("claude_code", &McpUpdate::claude_code));
}

struct McpSetup {
  bool codex = false;
  bool claude_code = false;
  bool is_installing(McpHost host) const { return host == McpHost::codex ? codex : claude_code; }
  friend bool operator==(const McpSetup&, const McpSetup&) = default;
};
constexpr auto codec_schema(common::codec::Type<McpSetup>) {
  namespace c = common::codec;
  return c::record<McpSetup>("McpSetup", c::open, c::required("codex", &McpSetup::codex),
                             c::required("claude_code", &McpSetup::claude_code));
}

enum class AgentConnectionState : std::uint8_t { connected, unavailable, working, missing, repair, check_failed };
AgentConnectionState connection_state_of(McpState state);

}  // namespace norvane::ui
