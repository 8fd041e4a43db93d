#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common-api/identifiers.h"
#include "common-api/json_record.h"
#include "common-api/offset_date_time.h"
#include "common-api/project_id.h"
#include "common-api/source_kind.h"

// The bodies exchanged with the online service. Records sent are written here, records
// received are read here; every reader refuses keys the record does not have.
namespace norvane::common_api {

// A chat named by its agent and id.
struct ChatRef {
  SourceKind source;
  ChatId chat_id;

  friend bool operator==(const ChatRef&, const ChatRef&) = default;
};

// Asks for an upload slot for one chat file.
struct CreateUploadRequest {
  SourceKind source;
  ChatId chat_id;
  std::optional<ContentHash> content_hash;
};

enum class UploadMethod { put };

// Where and how to send the chat file's bytes.
struct CreateUploadResponse {
  std::string object_key;
  UploadMethod method;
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
  SourceKind source;
  ChatId chat_id;
  MessageRole role;
  OffsetDateTime timestamp;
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

template <>
struct EnumNames<UploadMethod> {
  static constexpr std::array names{std::pair{UploadMethod::put, std::string_view("PUT")}};
};

template <>
struct EnumNames<MessageRole> {
  static constexpr std::array names{std::pair{MessageRole::user, std::string_view("user")},
                                    std::pair{MessageRole::developer, std::string_view("developer")},
                                    std::pair{MessageRole::assistant, std::string_view("assistant")},
                                    std::pair{MessageRole::tool, std::string_view("tool")}};
};

template <>
struct RecordTable<ChatRef> {
  static constexpr std::string_view expectation = "struct ChatRef";
  static constexpr std::tuple fields{field<&ChatRef::source>("source"), field<&ChatRef::chat_id>("chat_id")};
};

template <>
struct RecordTable<CreateUploadRequest> {
  static constexpr std::string_view expectation = "struct CreateUploadRequest";
  static constexpr std::tuple fields{field<&CreateUploadRequest::source>("source"),
                                     field<&CreateUploadRequest::chat_id>("chat_id"),
                                     field<&CreateUploadRequest::content_hash>("content_hash")};
};

template <>
struct RecordTable<CreateUploadResponse> {
  static constexpr std::string_view expectation = "struct CreateUploadResponse";
  static constexpr std::tuple fields{field<&CreateUploadResponse::object_key>("object_key"),
                                     field<&CreateUploadResponse::method>("method"),
                                     field<&CreateUploadResponse::upload_url>("upload_url")};
};

template <>
struct RecordTable<SearchChatsRequest> {
  static constexpr std::string_view expectation = "struct SearchChatsRequest";
  static constexpr std::tuple fields{field<&SearchChatsRequest::query>("query"),
                                     field<&SearchChatsRequest::limit>("limit"),
                                     field<&SearchChatsRequest::chats>("chats"),
                                     field<&SearchChatsRequest::project_id>("project_id").omitted_when_absent()};
};

template <>
struct RecordTable<SearchMessage> {
  static constexpr std::string_view expectation = "struct SearchMessage";
  static constexpr std::tuple fields{
      field<&SearchMessage::message_id>("message_id"), field<&SearchMessage::source>("source"),
      field<&SearchMessage::chat_id>("chat_id"),       field<&SearchMessage::role>("role"),
      field<&SearchMessage::timestamp>("timestamp"),   field<&SearchMessage::text>("text"),
      field<&SearchMessage::parent_chat_id>("parent_chat_id"),
      field<&SearchMessage::agent_path>("agent_path"), field<&SearchMessage::agent_nickname>("agent_nickname")};
};

template <>
struct RecordTable<SearchMessagesResponse> {
  static constexpr std::string_view expectation = "struct SearchMessagesResponse";
  static constexpr std::tuple fields{field<&SearchMessagesResponse::messages>("messages")};
};

template <>
struct RecordTable<AuthConfigResponse> {
  static constexpr std::string_view expectation = "struct AuthConfigResponse";
  static constexpr std::tuple fields{field<&AuthConfigResponse::workos_client_id>("workos_client_id")};
};

}  // namespace norvane::common_api
