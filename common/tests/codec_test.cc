#include "common/codec/codec.h"

#include <gtest/gtest.h>

#include "common/json/reader.h"
#include "common/json/writer.h"

namespace norvane::common::codec::toy {
namespace {

enum class Kind { shell, edit };
constexpr auto codec_schema(Type<Kind>) { return strings<Kind>({"shell", "edit"}); }

struct Tool {
  std::string name;
  std::optional<std::uint32_t> timeout;
  std::optional<std::string> parent;
  ThreeState<Value> extra;
  bool cached = false;
  std::vector<std::string> tags;
  Kind kind{};
};
constexpr auto codec_schema(Type<Tool>) {
  return record<Tool>("struct Tool", closed,
                      required("name", &Tool::name),
                      omitted_when_none("timeout", &Tool::timeout),
                      null_when_none("parent", &Tool::parent),
                      three_states("extra", &Tool::extra),
                      presence_marker("cached", &Tool::cached),
                      omitted_when_empty("tags", &Tool::tags),
                      required("kind", &Tool::kind));
}

struct Scalars {
  bool b = false;
  double f = 0;
  std::int64_t i = 0;
  Number n;
  Object o;
  std::uint8_t u8 = 0;
  EmptyArray e;
  std::map<std::string, std::uint64_t, std::less<>> m;
};
constexpr auto codec_schema(Type<Scalars>) {
  using S = Scalars;
  return record<S>("struct Scalars", closed, required("b", &S::b), required("f", &S::f), required("i", &S::i),
                   required("n", &S::n), required("o", &S::o), required("u8", &S::u8), required("e", &S::e),
                   required("m", &S::m));
}

struct Loose {
  bool a = false;
};
constexpr auto codec_schema(Type<Loose>) { return record<Loose>("struct Loose", open, required("a", &Loose::a)); }

struct Nothing {};
constexpr auto codec_schema(Type<Nothing>) { return record<Nothing>("struct Nothing", closed); }

struct Text {
  std::string text;
};
constexpr auto codec_schema(Type<Text>) {
  return record<Text>("struct variant Block::Text", closed, required("text", &Text::text));
}
struct Image {
  std::string url;
  std::uint64_t size = 0;
};
constexpr auto codec_schema(Type<Image>) {
  return record<Image>("struct Image", closed, required("url", &Image::url), required("size", &Image::size));
}

struct Block : std::variant<Text, std::unique_ptr<Image>, Unmodelled<2>> {
  using variant::variant;
};
constexpr auto codec_schema(Type<Block>) { return tagged<Block>("Block", "type", {"text", "image", "video"}); }

struct Line : std::variant<Text, Loose> {
  using variant::variant;
};
constexpr auto codec_schema(Type<Line>) { return tagged<Line>("Line", "type", {"text", "loose"}).string_tags_only(); }

struct Content : std::variant<std::string, std::vector<Block>> {
  using variant::variant;
};
constexpr auto codec_schema(Type<Content>) { return untagged<Content>("Content"); }

// "ok", "round trip" or the reading error.
template <typename T>
std::string outcome(std::string_view line, json::ReadOptions options = json::kCodexLine) {
  auto value = json::read(line, options);
  if (!value) return "json: " + value.error().message();
  auto record = codec::read<T>(*value);
  if (!record) return record.error().message();
  bool same = codec::matches(*record, *value);
  // The comparison without a written value must agree with writing and comparing.
  EXPECT_EQ(same, codec::write(*record) == *value) << line;
  return same ? "ok" : "round trip";
}

struct Case {
  std::string_view line;
  std::string_view expected;
};

TEST(Codec, RecordRules) {
  const Case cases[] = {
      {R"({"name":"a","parent":null,"kind":"shell"})", "ok"},
      {R"({"name":"a","parent":"p","kind":"edit","timeout":5,"extra":null,"cached":null,"tags":["x"]})", "ok"},
      {R"({"name":"a","parent":null,"kind":"edit","extra":{"k":[1,2.5]}})", "ok"},
      // Omitted when none: null reads as none and fails the round trip; null when none needs the key.
      {R"({"name":"a","parent":null,"kind":"shell","timeout":null})", "round trip"},
      {R"({"name":"a","kind":"shell"})", "round trip"},
      // Presence marker: {} sets it but is written as null.
      {R"({"name":"a","parent":null,"kind":"shell","cached":{}})", "round trip"},
      {R"({"name":"a","parent":null,"kind":"shell","cached":false})", "invalid type: boolean `false`, expected unit"},
      // Omitted when empty: an explicit empty list is read and then not written.
      {R"({"name":"a","parent":null,"kind":"shell","tags":[]})", "round trip"},
      {R"({"name":"a","parent":null,"kind":"shell","tags":null})", "invalid type: null, expected a sequence"},
      // Errors: first fault in key order, then missing keys in table order.
      {R"({"zzz":1,"name":5})", "invalid type: integer `5`, expected a string"},
      {R"({"name":"a","zzz":1})",
       "unknown field `zzz`, expected one of `name`, `timeout`, `parent`, `extra`, `cached`, `tags`, `kind`"},
      {R"({"timeout":1})", "missing field `name`"},
      {R"({"name":"a","timeout":1})", "missing field `kind`"},
      {R"({"name":"a","kind":"Shell"})", "unknown variant `Shell`, expected `shell` or `edit`"},
      {R"({"name":"a","parent":null,"kind":{"edit":null}})", "round trip"},
      {R"({"name":"a","kind":{"edit":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"name":"a","kind":{}})", "invalid value: map, expected map with a single key"},
      {R"({"name":"a","kind":3})", "invalid type: integer `3`, expected string or map"},
      {R"({"name":"a","timeout":-1,"kind":"edit"})", "invalid value: integer `-1`, expected u32"},
      {R"({"name":"a","timeout":4294967296,"kind":"edit"})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"name":"a","timeout":5.0,"kind":"edit"})", "invalid type: floating point `5.0`, expected u32"},
      {R"("x")", "invalid type: string \"x\", expected struct Tool"},
      // Array form: read positionally, then written as an object.
      {R"(["a",null,null,null,null,[],"edit"])", "round trip"},
      {R"(["a",null])", "invalid length 2, expected struct Tool with 7 elements"},
      {R"(["a",null,null,null,null,[],"edit",1])", "invalid length 8, expected fewer elements in array"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome<Tool>(c.line), c.expected) << c.line;
}

TEST(Codec, ValueTypes) {
  const std::string base = R"("b":true,"i":-3,"n":7,"o":{"x":[]},"u8":255,"e":[],"m":{"a":1,"b":2})";
  const std::pair<std::string, std::string_view> variations[] = {
      {R"({"f":1.5,)" + base + "}", "ok"},
      {R"({"f":1,)" + base + "}", "round trip"},  // an integer in an f64 field
      {R"({"f":-0,)" + base + "}", "ok"},         // -0 is floating point
      {R"({"f":1.5,"b":true,"i":5,"n":7.0,"o":{},"u8":0,"e":[],"m":{}})", "ok"},
      {R"({"f":1.5,"b":true,"i":-3,"n":"7","o":{},"u8":0,"e":[],"m":{}})",
       "invalid type: string \"7\", expected a JSON number"},
      {R"({"f":1.5,"b":true,"i":-3,"n":7,"o":[],"u8":0,"e":[],"m":{}})", "invalid type: sequence, expected a map"},
      {R"({"f":1.5,"b":true,"i":-3,"n":7,"o":{},"u8":256,"e":[],"m":{}})",
       "invalid value: integer `256`, expected u8"},
      {R"({"f":1.5,"b":true,"i":-3,"n":7,"o":{},"u8":0,"e":[1],"m":{}})",
       "invalid length 1, expected fewer elements in array"},
      {R"({"f":1.5,"b":true,"i":-3,"n":7,"o":{},"u8":0,"e":{},"m":{}})", "invalid type: map, expected an empty array"},
      {R"({"f":1.5,"b":true,"i":-3,"n":7,"o":{},"u8":0,"e":[],"m":{"a":-1}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"f":1.5,"b":1,"i":-3,"n":7,"o":{},"u8":0,"e":[],"m":{}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"f":1.5,"b":true,"i":9223372036854775808,"n":7,"o":{},"u8":0,"e":[],"m":{}})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"f":"1","b":true,"i":-3,"n":7,"o":{},"u8":0,"e":[],"m":{}})", "invalid type: string \"1\", expected f64"},
  };
  for (const auto& [line, expected] : variations) EXPECT_EQ(outcome<Scalars>(line), expected) << line;
}

TEST(Codec, OpenAndEmptyRecords) {
  const Case cases[] = {
      {R"({"a":true})", "ok"},
      {R"({"a":true,"b":1})", "round trip"},  // passed over, then missing from the written value
      {R"({"b":1})", "missing field `a`"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome<Loose>(c.line), c.expected) << c.line;
  EXPECT_EQ(outcome<Nothing>("{}"), "ok");
  EXPECT_EQ(outcome<Nothing>("[]"), "round trip");
  EXPECT_EQ(outcome<Nothing>(R"({"a":1})"), "unknown field `a`, there are no fields");
}

TEST(Codec, TaggedEnumerations) {
  const Case cases[] = {
      {R"({"type":"text","text":"hi"})", "ok"},
      {R"({"text":"hi","type":"text"})", "ok"},
      {R"({"type":"image","url":"u","size":3})", "ok"},
      {R"({"type":"text"})", "missing field `text`"},
      {R"({"text":"hi"})", "missing field `type`"},
      {R"({"type":"text","text":"hi","url":"u"})", "unknown field `url`, expected `text`"},
      {R"({"type":"audio"})", "unknown variant `audio`, expected one of `text`, `image`, `video`"},
      {R"({"type":"video","url":"u"})", "unknown variant `video`, expected one of `text`, `image`, `video`"},
      {R"({"type":0,"text":"hi"})", "round trip"},
      {R"({"type":3,"text":"hi"})", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"type":true})", "invalid type: boolean `true`, expected variant identifier"},
      {R"(5)", "invalid type: integer `5`, expected internally tagged enum Block"},
      // Array form: the tag first, then the variant's values; buffered values count differently.
      {R"(["image","u",3])", "round trip"},
      {R"(["image","u"])", "invalid length 1, expected struct Image with 2 elements"},
      {R"(["image","u",3,4])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["text"])", "invalid length 0, expected struct variant Block::Text with 1 elements"},
      {R"([])", "missing field `type`"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome<Block>(c.line), c.expected) << c.line;

  EXPECT_EQ(outcome<Line>(R"({"type":"loose","a":true})"), "ok");
  EXPECT_EQ(outcome<Line>(R"({"type":1,"a":true})"), "invalid type: integer `1`, expected variant identifier");
}

TEST(Codec, UntaggedEnumerations) {
  const Case cases[] = {
      {R"("plain")", "ok"},
      {R"([{"type":"text","text":"a"},{"type":"image","url":"u","size":1}])", "ok"},
      {R"([])", "ok"},
      {R"([{"type":"text"}])", "data did not match any variant of untagged enum Content"},
      {R"(5)", "data did not match any variant of untagged enum Content"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome<Content>(c.line), c.expected) << c.line;
}

TEST(Codec, OwnRecordsInDocumentOrder) {
  EXPECT_EQ(outcome<Loose>(R"({"a":true,"a":false})", json::kOwnRecord), "duplicate field `a`");
  EXPECT_EQ(outcome<Block>(R"({"type":"text","text":"a","type":"text"})", json::kOwnRecord),
            "duplicate field `type`");
  // Written objects keep the table's order.
  Tool tool;
  tool.name = "n";
  tool.kind = Kind::edit;
  tool.timeout = 3;
  EXPECT_EQ(json::to_string(codec::write(tool)), R"({"name":"n","timeout":3,"parent":null,"kind":"edit"})");
  Block block{Text{"t"}};
  EXPECT_EQ(json::to_string(codec::write(block)), R"({"type":"text","text":"t"})");
}

}  // namespace
}  // namespace norvane::common::codec::toy
