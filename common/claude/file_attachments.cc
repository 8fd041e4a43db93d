#include "common/claude/file_attachments.h"

#include "common/codec/separate_codec_definition.h"

namespace norvane::common::claude {

using codec::omitted_when_none;
using codec::required;
using Kinds = ClaudeCodeFileAttachments;

constexpr auto codec_schema(codec::Type<ClaudeCodeAttachedFile>) {
  using R = ClaudeCodeAttachedFile;
  return codec::record<R>("struct ClaudeCodeAttachedFile", codec::closed,
                          required("filePath", &R::file_path),
                          required("content", &R::content),
                          required("numLines", &R::num_lines),
                          required("startLine", &R::start_line),
                          required("totalLines", &R::total_lines));
}

constexpr auto codec_schema(codec::Type<ClaudeCodeFileAttachmentContent::File>) {
  using R = ClaudeCodeFileAttachmentContent::File;
  return codec::record<R>("struct variant ClaudeCodeFileAttachmentContent::File", codec::closed,
                          required("file", &R::file));
}
constexpr auto codec_schema(codec::Type<ClaudeCodeFileAttachmentContent::Text>) {
  using R = ClaudeCodeFileAttachmentContent::Text;
  return codec::record<R>("struct variant ClaudeCodeFileAttachmentContent::Text", codec::closed,
                          required("file", &R::file));
}
constexpr auto codec_schema(codec::Type<ClaudeCodeFileAttachmentContent>) {
  return codec::tagged<ClaudeCodeFileAttachmentContent>("ClaudeCodeFileAttachmentContent", "type", {"file", "text"});
}

constexpr auto codec_schema(codec::Type<Kinds::File>) {
  using R = Kinds::File;
  return codec::record<R>("struct variant ClaudeCodeAttachment::File", codec::closed,
                          required("filename", &R::filename),
                          required("content", &R::content),
                          required("displayPath", &R::display_path));
}
constexpr auto codec_schema(codec::Type<Kinds::EditedTextFile>) {
  using R = Kinds::EditedTextFile;
  return codec::record<R>("struct variant ClaudeCodeAttachment::EditedTextFile", codec::closed,
                          required("filename", &R::filename),
                          required("snippet", &R::snippet),
                          omitted_when_none("displayPath", &R::display_path))
      .optional_elements_may_be_missing();
}
constexpr auto codec_schema(codec::Type<Kinds::CompactFileReference>) {
  using R = Kinds::CompactFileReference;
  return codec::record<R>("struct variant ClaudeCodeAttachment::CompactFileReference", codec::closed,
                          required("filename", &R::filename),
                          required("displayPath", &R::display_path));
}
constexpr auto codec_schema(codec::Type<Kinds::NestedMemory>) {
  using R = Kinds::NestedMemory;
  return codec::record<R>("struct variant ClaudeCodeAttachment::NestedMemory", codec::closed,
                          required("path", &R::path),
                          required("content", &R::content),
                          required("displayPath", &R::display_path));
}
constexpr auto codec_schema(codec::Type<Kinds::ReadTruncationNotice>) {
  using R = Kinds::ReadTruncationNotice;
  return codec::record<R>("struct variant ClaudeCodeAttachment::ReadTruncationNotice", codec::closed,
                          required("banner", &R::banner),
                          required("toolUseID", &R::tool_use_id));
}
constexpr auto codec_schema(codec::Type<Kinds::QueuedCommand>) {
  using R = Kinds::QueuedCommand;
  return codec::record<R>("struct variant ClaudeCodeAttachment::QueuedCommand", codec::closed,
                          required("prompt", &R::prompt),
                          required("commandMode", &R::command_mode),
                          omitted_when_none("imagePasteIds", &R::image_paste_ids),
                          omitted_when_none("source_uuid", &R::source_uuid),
                          omitted_when_none("origin", &R::origin),
                          required("timestamp", &R::timestamp))
      .optional_elements_may_be_missing();
}

}  // namespace norvane::common::claude

namespace norvane::common::codec {
template struct SeparateEntryCodec<claude::ClaudeCodeFileAttachments::File>;
template struct SeparateEntryCodec<claude::ClaudeCodeFileAttachments::EditedTextFile>;
template struct SeparateEntryCodec<claude::ClaudeCodeFileAttachments::CompactFileReference>;
template struct SeparateEntryCodec<claude::ClaudeCodeFileAttachments::NestedMemory>;
template struct SeparateEntryCodec<claude::ClaudeCodeFileAttachments::ReadTruncationNotice>;
template struct SeparateEntryCodec<claude::ClaudeCodeFileAttachments::QueuedCommand>;
}  // namespace norvane::common::codec
