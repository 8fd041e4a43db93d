/*
 * Maps each McpHost to its display and icon asset names, and folds the seven McpState values into
 * six AgentConnectionState values, with checking and installing both becoming working.
 */
#include "ui/records/agents.h"

namespace norvane::ui {

std::string_view display_name(McpHost host) { return host == McpHost::codex ? "Codex" : "Claude Code"; }

std::string_view icon_asset_name(McpHost host) { return host == McpHost::codex ? "Codex" : "ClaudeCode"; }

AgentConnectionState connection_state_of(McpState state) {
  switch (state) {
    case McpState::checking:
    case McpState::installing: return AgentConnectionState::working;
    case McpState::installed: return AgentConnectionState::connected;
    case McpState::missing: return AgentConnectionState::missing;
    case McpState::installed_for_another_server: return AgentConnectionState::repair;
    case McpState::host_unavailable: return AgentConnectionState::unavailable;
    case McpState::check_failed: return AgentConnectionState::check_failed;
  }
  // Only a value outside the McpState enumerators reaches this line, and it is shown as working.
  return AgentConnectionState::working;
}

}  // namespace norvane::ui
