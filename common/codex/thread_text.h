/*
 * Gives each text part a codec table, and each of the two part variants a tagged codec that picks
 * the alternative by its "type" key. Every part record is open, so a key it does not declare is
 * passed over on read and lost when the part is written back.
 */
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "common/codec/codec.h"

// The text parts of thread items: `ThreadText` for agent messages and tool content, and
// `UserThreadText` for what the user sent. Their tags differ in style ("Text" against "text").
namespace norvane::common::codex {

namespace thread_text {

struct Text {
  std::string text;
  friend bool operator==(const Text&, const Text&) = default;
};
// Only "text" is declared and it must be present; {"type":"Text","text":"hi","x":1} reads, but
// writes back without "x".
constexpr auto codec_schema(codec::Type<Text>) {
  return codec::record<Text>("struct variant ThreadText::Text", codec::open, codec::required("text", &Text::text));
}

struct InputText {
  std::string text;
  friend bool operator==(const InputText&, const InputText&) = default;
};
constexpr auto codec_schema(codec::Type<InputText>) {
  return codec::record<InputText>("struct variant ThreadText::InputText", codec::open,
                                  codec::required("text", &InputText::text));
}

}  // namespace thread_text

struct ThreadText : std::variant<thread_text::Text, thread_text::InputText> {
  using variant::variant;
  using Text = thread_text::Text;
  using InputText = thread_text::InputText;
};
constexpr auto codec_schema(codec::Type<ThreadText>) {
  // The tag list follows the alternatives' order: "Text" selects the first and "inputText" the
  // second; any other string is an unknown variant.
  return codec::tagged<ThreadText>("ThreadText", "type", {"Text", "inputText"});
}

namespace user_thread_text {

struct Text {
  std::string text;
  // Held unchanged; their inner form is not modelled.
  std::vector<json::Value> text_elements;
  friend bool operator==(const Text&, const Text&) = default;
};
constexpr auto codec_schema(codec::Type<Text>) {
  // Both keys are required, so a user text without "text_elements" fails to read, though an empty
  // array satisfies it.
  return codec::record<Text>("struct variant UserThreadText::Text", codec::open, codec::required("text", &Text::text),
                             codec::required("text_elements", &Text::text_elements));
}

struct LocalImage {
  std::string path;
  friend bool operator==(const LocalImage&, const LocalImage&) = default;
};
constexpr auto codec_schema(codec::Type<LocalImage>) {
  return codec::record<LocalImage>("struct variant UserThreadText::LocalImage", codec::open,
                                   codec::required("path", &LocalImage::path));
}

struct Image {
  std::string image_url;
  friend bool operator==(const Image&, const Image&) = default;
};
constexpr auto codec_schema(codec::Type<Image>) {
  return codec::record<Image>("struct variant UserThreadText::Image", codec::open,
                              codec::required("image_url", &Image::image_url));
}

}  // namespace user_thread_text

struct UserThreadText : std::variant<user_thread_text::Text, user_thread_text::LocalImage, user_thread_text::Image> {
  using variant::variant;
  using Text = user_thread_text::Text;
  using LocalImage = user_thread_text::LocalImage;
  using Image = user_thread_text::Image;
};
constexpr auto codec_schema(codec::Type<UserThreadText>) {
  // Lowercase tags in alternative order, "text", then "local_image", then "image", so
  // {"type":"image","image_url":"u"} reads as Image.
  return codec::tagged<UserThreadText>("UserThreadText", "type", {"text", "local_image", "image"});
}

}  // namespace norvane::common::codex
