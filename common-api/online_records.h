#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common-api/identifiers.h"
#include "common-api/project_id.h"
#include "common-api/source_kind.h"
#include "common/codec/codec.h"
#include "common/timestamp.h"

// The bodies exchanged with the online service. Records sent are written, records received are
// read; every reader refuses keys the record does not declare, so the service must not add any.
namespace norvane::common_api {

// A chat named by its agent and id.
struct ChatRef {
  SourceKind source{};
  ChatId chat_id;

  friend bool operator==(const ChatRef&, const ChatRef&) = default;
  friend auto operator<=>(const ChatRef&, const ChatRef&) = default;
};

// Asks for an upload slot for one chat file.
struct CreateUploadRequest {
  SourceKind source{};
  ChatId chat_id;
  std::optional<ContentHash> content_hash;
};

enum class UploadMethod { put };

// Where and how to send the chat file's bytes.
struct CreateUploadResponse {
  std::string object_key;
  UploadMethod method{};
  std::string upload_url;
};

// An online message search.
struct SearchChatsRequest {
  std::string query;
  std::optional<std::uint8_t> limit;
  std::vector<ChatRef> chats;
  std::optional<ProjectId> project_id;
};

enum class MessageRole { user, developer, assistant, tool };

// One found message.
struct SearchMessage {
  MessageId message_id;
  SourceKind source{};
  ChatId chat_id;
  MessageRole role{};
  common::Timestamp timestamp;  // RFC 3339 with its offset, kept as written
  std::string text;
  std::optional<ChatId> parent_chat_id;  // set for a message of a subagent's chat
  std::optional<std::string> agent_path;
  std::optional<std::string> agent_nickname;
};

struct SearchMessagesResponse {
  std::vector<SearchMessage> messages;
};

// The online service's sign-in configuration.
struct AuthConfigResponse {
  std::string workos_client_id;
};

namespace codec = common::codec;

constexpr auto codec_schema(codec::Type<UploadMethod>) { return codec::strings<UploadMethod>({"PUT"}); }

constexpr auto codec_schema(codec::Type<MessageRole>) {
  return codec::strings<MessageRole>({"user", "developer", "assistant", "tool"});
}

constexpr auto codec_schema(codec::Type<ChatRef>) {
  return codec::record<ChatRef>("struct ChatRef", codec::closed, codec::required("source", &ChatRef::source),
                                codec::required("chat_id", &ChatRef::chat_id));
}

constexpr auto codec_schema(codec::Type<CreateUploadRequest>) {
  using R = CreateUploadRequest;
  return codec::record<R>("struct CreateUploadRequest", codec::closed, codec::required("source", &R::source),
                          codec::required("chat_id", &R::chat_id),
                          codec::null_when_none("content_hash", &R::content_hash));
}

constexpr auto codec_schema(codec::Type<CreateUploadResponse>) {
  using R = CreateUploadResponse;
  return codec::record<R>("struct CreateUploadResponse", codec::closed, codec::required("object_key", &R::object_key),
                          codec::required("method", &R::method), codec::required("upload_url", &R::upload_url));
}

constexpr auto codec_schema(codec::Type<SearchChatsRequest>) {
  using R = SearchChatsRequest;
  return codec::record<R>("struct SearchChatsRequest", codec::closed, codec::required("query", &R::query),
                          codec::null_when_none("limit", &R::limit), codec::required("chats", &R::chats),
                          codec::omitted_when_none("project_id", &R::project_id));
}

constexpr auto codec_schema(codec::Type<SearchMessage>) {
  using R = SearchMessage;
  return codec::record<R>("struct SearchMessage", codec::closed, codec::required("message_id", &R::message_id),
                          codec::required("source", &R::source), codec::required("chat_id", &R::chat_id),
                          codec::required("role", &R::role), codec::required("timestamp", &R::timestamp),
                          codec::required("text", &R::text), codec::null_when_none("parent_chat_id", &R::parent_chat_id),
                          codec::null_when_none("agent_path", &R::agent_path),
                          codec::null_when_none("agent_nickname", &R::agent_nickname));
}

constexpr auto codec_schema(codec::Type<SearchMessagesResponse>) {
  return codec::record<SearchMessagesResponse>("struct SearchMessagesResponse", codec::closed,
                                               codec::required("messages", &SearchMessagesResponse::messages));
}

constexpr auto codec_schema(codec::Type<AuthConfigResponse>) {
  return codec::record<AuthConfigResponse>("struct AuthConfigResponse", codec::closed,
                                           codec::required("workos_client_id", &AuthConfigResponse::workos_client_id));
}

}  // namespace norvane::common_api
