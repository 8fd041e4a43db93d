// The tool restore_chat: the fullest saved copy of a chat, checked against its digest, written
// where the chat was (or where the agent reads restored chats) without replacing other bytes.

#include "desktop-common/cleanup/restore.h"
#include "desktop-common/discovery/discovery.h"
#include "desktop-common/mcp/local_mcp/local_mcp.h"
#include "desktop-common/state/desktop_state.h"

namespace norvane::desktop::local_mcp {

boost::asio::awaitable<ToolOutcome> LocalMcp::restore_chat(RestoreRequest request) const {
  auto state = DesktopState::load(state_path());
  if (!state) co_return Unexpected(tool_error(state.error()));
  std::filesystem::path target;
  if (request.destination) {
    target = *request.destination;
  } else if (const StoredTrace* known = state->stored(request.source, request.chat_id)) {
    target = known->original_path;
  } else {
    target = fallback_path(home(), request.source, request.chat_id);
  }
  // Refused before anything is sent, signed in or not.
  if (!target.is_absolute()) {
    co_return Unexpected(tool_error(DesktopError::invalid_restore_destination("destination must be an absolute path")));
  }

  auto [client, index] = services();
  auto downloaded = co_await client->download_fullest_chat(request.source, request.chat_id);
  if (!downloaded) co_return Unexpected(tool_error(downloaded.error()));
  auto written = restore_bytes(target, downloaded->bytes);
  if (!written) co_return Unexpected(tool_error(written.error()));

  // The catalog lists the chat as present at once, not at the next scan.
  auto discovered = discover_traces_in(home());
  if (!discovered) co_return Unexpected(tool_error(discovered.error()));
  if (auto observed = shared_->store.observe_discovery(discovered->traces); !observed) {
    co_return Unexpected(tool_error(observed.error()));
  }

  RestoreResponse response;
  response.path = target.string();
  response.bytes = downloaded->bytes.size();
  response.already_present = written->already_present;
  co_return codec::write(response);
}

}  // namespace norvane::desktop::local_mcp
