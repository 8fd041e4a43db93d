#pragma once

#include <string>

#include "common-api/identifiers.h"
#include "common-api/source_kind.h"

namespace norvane::common_api {

// The online service's restore request for one chat: "/chats/<source>/<encoded id>/restore".
std::string chat_restore_path(SourceKind source, const ChatId& chat_id);

// The chat-level history path: "/<source>/<encoded id>".
std::string history_chat_path(SourceKind source, const ChatId& chat_id);

}  // namespace norvane::common_api
