#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/codec/separate_codec.h"

// The parts that response items carry: message content, reasoning summaries and tool outputs.
// Each enumeration keeps its variants in a namespace of its own, since several share names.
namespace norvane::common::codex {

namespace message_content {
struct InputText {
  std::string text;
  friend bool operator==(const InputText&, const InputText&) = default;
};
struct OutputText {
  std::string text;
  friend bool operator==(const OutputText&, const OutputText&) = default;
};
struct InputImage {
  std::string image_url;
  std::optional<std::string> detail;
  friend bool operator==(const InputImage&, const InputImage&) = default;
};
struct EncryptedContent {
  std::string encrypted_content;  // opaque, held byte for byte
  friend bool operator==(const EncryptedContent&, const EncryptedContent&) = default;
};
}  // namespace message_content

// One part of a message, tagged by "type".
struct MessageContent : std::variant<message_content::InputText, message_content::OutputText,
                                     message_content::InputImage, message_content::EncryptedContent> {
  using variant::variant;

  // The text of an "input_text" or "output_text" part; nullptr for the others.
  const std::string* text() const;
};

namespace summary_content {
struct SummaryText {
  std::string text;
  friend bool operator==(const SummaryText&, const SummaryText&) = default;
};
}  // namespace summary_content

// One part of a reasoning summary; "summary_text" is its only kind.
struct SummaryContent : std::variant<summary_content::SummaryText> {
  using variant::variant;

  const std::string& text() const { return std::get<summary_content::SummaryText>(*this).text; }
};

namespace tool_output_content {
struct InputText {
  std::string text;
  friend bool operator==(const InputText&, const InputText&) = default;
};
struct InputImage {
  std::string image_url;
  std::optional<std::string> detail;
  friend bool operator==(const InputImage&, const InputImage&) = default;
};
}  // namespace tool_output_content

// One part of a tool output given as a list.
struct ToolOutputContent : std::variant<tool_output_content::InputText, tool_output_content::InputImage> {
  using variant::variant;

  // The text of an "input_text" part; nullptr for an image.
  const std::string* text() const;
};

// A tool's output: the whole output as one text (`PlainText`), or a list of parts
// (`ContentParts`). Untagged: a string is the text, an array the parts.
struct ToolOutput : std::variant<std::string, std::vector<ToolOutputContent>> {
  using variant::variant;

  const std::string* plain_text() const { return std::get_if<std::string>(this); }
  const std::vector<ToolOutputContent>* content_parts() const {
    return std::get_if<std::vector<ToolOutputContent>>(this);
  }
  std::vector<ToolOutputContent>* content_parts() { return std::get_if<std::vector<ToolOutputContent>>(this); }
};

}  // namespace norvane::common::codex

namespace norvane::common::codec {

template <>
struct Codec<codex::MessageContent> : SeparateCodec<codex::MessageContent> {};
extern template struct SeparateCodec<codex::MessageContent>;
template <>
struct Codec<codex::SummaryContent> : SeparateCodec<codex::SummaryContent> {};
extern template struct SeparateCodec<codex::SummaryContent>;
template <>
struct Codec<codex::ToolOutput> : SeparateCodec<codex::ToolOutput> {};
extern template struct SeparateCodec<codex::ToolOutput>;

}  // namespace norvane::common::codec
