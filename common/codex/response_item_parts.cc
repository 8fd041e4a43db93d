/*
 * Defines how the parts of response items read and write as JSON. Each content kind is an open
 * record, and each content enumeration is a variant chosen by its "type" key. A tool output is an
 * untagged choice between a string and an array. The text accessors return pointers into the
 * variants rather than copies. The schemas exist only in this file, so the explicit instantiations
 * at its end are where the codecs the header declares extern get compiled.
 */
#include "common/codex/response_item_parts.h"

#include "common/codec/separate_codec_definition.h"

namespace norvane::common::codex {

namespace message_content {

constexpr auto codec_schema(codec::Type<InputText>) {
  return codec::record<InputText>("struct variant MessageContent::InputText", codec::open,
                                  codec::required("text", &InputText::text))
      .optional_elements_may_be_missing();
}
constexpr auto codec_schema(codec::Type<OutputText>) {
  return codec::record<OutputText>("struct variant MessageContent::OutputText", codec::open,
                                   codec::required("text", &OutputText::text))
      .optional_elements_may_be_missing();
}
constexpr auto codec_schema(codec::Type<InputImage>) {
  return codec::record<InputImage>("struct variant MessageContent::InputImage", codec::open,
                                   codec::required("image_url", &InputImage::image_url),
                                   codec::omitted_when_none("detail", &InputImage::detail))
      .optional_elements_may_be_missing();
}
constexpr auto codec_schema(codec::Type<EncryptedContent>) {
  return codec::record<EncryptedContent>("struct variant MessageContent::EncryptedContent", codec::open,
                                         codec::required("encrypted_content", &EncryptedContent::encrypted_content))
      .optional_elements_may_be_missing();
}

}  // namespace message_content

// The tag list follows the variant's alternative order, so "input_text" pairs with index 0 and
// "encrypted_content" with index 3. Reordering either side alone would read one kind as another.
constexpr auto codec_schema(codec::Type<MessageContent>) {
  return codec::tagged<MessageContent>("MessageContent", "type",
                                       {"input_text", "output_text", "input_image", "encrypted_content"});
}

namespace summary_content {

constexpr auto codec_schema(codec::Type<SummaryText>) {
  return codec::record<SummaryText>("struct variant SummaryContent::SummaryText", codec::open,
                                    codec::required("text", &SummaryText::text))
      .optional_elements_may_be_missing();
}

}  // namespace summary_content

// With a single tag, any "type" other than "summary_text" fits no alternative.
constexpr auto codec_schema(codec::Type<SummaryContent>) {
  return codec::tagged<SummaryContent>("SummaryContent", "type", {"summary_text"});
}

namespace tool_output_content {

// These are the same keys as the message-content text part, but this needs its own overload
// because tool_output_content::InputText is a distinct type, and schemas are looked up through
// codec::Type of each type.
constexpr auto codec_schema(codec::Type<InputText>) {
  return codec::record<InputText>("struct variant ToolOutputContent::InputText", codec::open,
                                  codec::required("text", &InputText::text))
      .optional_elements_may_be_missing();
}
constexpr auto codec_schema(codec::Type<InputImage>) {
  return codec::record<InputImage>("struct variant ToolOutputContent::InputImage", codec::open,
                                   codec::required("image_url", &InputImage::image_url),
                                   codec::omitted_when_none("detail", &InputImage::detail))
      .optional_elements_may_be_missing();
}

}  // namespace tool_output_content

constexpr auto codec_schema(codec::Type<ToolOutputContent>) {
  return codec::tagged<ToolOutputContent>("ToolOutputContent", "type", {"input_text", "input_image"});
}

constexpr auto codec_schema(codec::Type<ToolOutput>) { return codec::untagged<ToolOutput>("ToolOutput"); }

// Returns a pointer into this variant, which stays valid only while the variant lives and keeps
// the same alternative. Both text kinds answer, so callers need not tell input from output text.
const std::string* MessageContent::text() const {
  if (const auto* part = std::get_if<message_content::InputText>(this)) return &part->text;
  if (const auto* part = std::get_if<message_content::OutputText>(this)) return &part->text;
  return nullptr;
}

const std::string* ToolOutputContent::text() const {
  const auto* part = std::get_if<tool_output_content::InputText>(this);
  return part != nullptr ? &part->text : nullptr;
}

}  // namespace norvane::common::codex

// These definitions pair with the extern template declarations in the header, so other files link
// against the codecs built here, where the schemas above are visible.
template struct norvane::common::codec::SeparateCodec<norvane::common::codex::MessageContent>;
template struct norvane::common::codec::SeparateCodec<norvane::common::codex::SummaryContent>;
template struct norvane::common::codec::SeparateCodec<norvane::common::codex::ToolOutput>;
