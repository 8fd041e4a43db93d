#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/claude/origin.h"
#include "common/claude/user_content.h"
#include "common/codec/separate_codec.h"
#include "common/json/value.h"
#include "common/timestamp.h"

// Attachments that carry files, memory files and queued commands. None is read beyond being kept.
namespace norvane::common::claude {

// A file's text with its line figures, inside a file attachment's content.
struct ClaudeCodeAttachedFile {
  std::string file_path;  // "filePath"
  std::string content;
  std::uint64_t num_lines = 0;
  std::uint64_t start_line = 0;
  std::uint64_t total_lines = 0;
};

// The forms of ClaudeCodeFileAttachmentContent, named as its members.
struct ClaudeCodeFileAttachmentContentForms {
  struct File {
    ClaudeCodeAttachedFile file;
  };
  struct Text {
    ClaudeCodeAttachedFile file;
  };
};

// The content of a file attachment, tagged by "type": "file" or "text". The two forms hold the
// same thing; which one was read is kept so that its tag is written back.
struct ClaudeCodeFileAttachmentContent
    : ClaudeCodeFileAttachmentContentForms,
      std::variant<ClaudeCodeFileAttachmentContentForms::File, ClaudeCodeFileAttachmentContentForms::Text> {
  using variant::variant;
};

// These kinds of ClaudeCodeAttachment, named as its members (ClaudeCodeAttachment::File). Members
// in the writer's key order.
struct ClaudeCodeFileAttachments {
  struct File {
    std::string filename;
    ClaudeCodeFileAttachmentContent content;
    std::string display_path;  // "displayPath"
  };
  struct EditedTextFile {
    std::string filename;
    std::string snippet;
    std::optional<std::string> display_path;
  };
  struct CompactFileReference {
    std::string filename;
    std::string display_path;
  };
  struct NestedMemory {
    std::string path;
    json::Object content;  // any keys, kept as read
    std::string display_path;
  };
  struct ReadTruncationNotice {
    std::string banner;
    std::string tool_use_id;  // "toolUseID"
  };
  struct QueuedCommand {
    ClaudeCodeUserContent prompt;
    std::string command_mode;
    std::optional<std::vector<std::uint64_t>> image_paste_ids;
    std::optional<std::string> source_uuid;  // "source_uuid"
    std::optional<ClaudeCodeOrigin> origin;
    Timestamp timestamp;
  };
};

}  // namespace norvane::common::claude

namespace norvane::common::codec {
// The tables live in file_attachments.cc.
template <>
struct Codec<claude::ClaudeCodeFileAttachments::File> : SeparateEntryCodec<claude::ClaudeCodeFileAttachments::File> {};
template <>
struct Codec<claude::ClaudeCodeFileAttachments::EditedTextFile>
    : SeparateEntryCodec<claude::ClaudeCodeFileAttachments::EditedTextFile> {};
template <>
struct Codec<claude::ClaudeCodeFileAttachments::CompactFileReference>
    : SeparateEntryCodec<claude::ClaudeCodeFileAttachments::CompactFileReference> {};
template <>
struct Codec<claude::ClaudeCodeFileAttachments::NestedMemory>
    : SeparateEntryCodec<claude::ClaudeCodeFileAttachments::NestedMemory> {};
template <>
struct Codec<claude::ClaudeCodeFileAttachments::ReadTruncationNotice>
    : SeparateEntryCodec<claude::ClaudeCodeFileAttachments::ReadTruncationNotice> {};
template <>
struct Codec<claude::ClaudeCodeFileAttachments::QueuedCommand>
    : SeparateEntryCodec<claude::ClaudeCodeFileAttachments::QueuedCommand> {};

extern template struct SeparateEntryCodec<claude::ClaudeCodeFileAttachments::File>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeFileAttachments::EditedTextFile>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeFileAttachments::CompactFileReference>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeFileAttachments::NestedMemory>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeFileAttachments::ReadTruncationNotice>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeFileAttachments::QueuedCommand>;
}  // namespace norvane::common::codec
