#include "common/codec/codec.h"
#include "common/codec/text.h"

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

// An array form that may stop before optional fields.
struct Short {
  std::uint64_t a = 0;
  std::optional<bool> b;
  std::uint64_t c = 0;
  std::optional<std::string> d;
};
constexpr auto codec_schema(Type<Short>) {
  return record<Short>("struct Short", closed, required("a", &Short::a), omitted_when_none("b", &Short::b),
                       required("c", &Short::c), omitted_when_none("d", &Short::d))
      .optional_elements_may_be_missing();
}

// A field written null when none has no default, so a short array form must still reach it.
struct Tail {
  std::string name;
  std::optional<std::string> parent;
  std::optional<std::uint64_t> size;
};
constexpr auto codec_schema(Type<Tail>) {
  return record<Tail>("struct Tail", closed, required("name", &Tail::name), null_when_none("parent", &Tail::parent),
                      omitted_when_none("size", &Tail::size))
      .optional_elements_may_be_missing();
}

// A codec that refuses to write some values.
struct Label : Codec<std::string> {
  static Status check(const std::string& s) {
    if (s.empty()) return fail_with(Error("empty label"));
    return {};
  }
};

// A key always written but defaulted when absent, a 32-bit float, and a fallible write.
struct Gauge {
  std::string name = "unnamed";
  float level = 0;
  std::optional<std::string> label;
};
constexpr auto codec_schema(Type<Gauge>) {
  return record<Gauge>("struct Gauge", closed, defaulted("name", &Gauge::name), required("level", &Gauge::level),
                       null_when_none<Label>("label", &Gauge::label));
}
struct Meter {
  std::vector<Gauge> gauges;
};
constexpr auto codec_schema(Type<Meter>) { return record<Meter>("struct Meter", open, required("gauges", &Meter::gauges)); }

// A flat record whose tag selects the fields beside it.
enum class Phase { idle, done, failed, moving };
constexpr auto codec_schema(Type<Phase>) { return strings<Phase>({"idle", "done", "failed", "moving"}); }
struct Span {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};
struct Progress {
  Phase phase = Phase::idle;
  std::uint64_t count = 0;
  std::string error;
  Span span;  // moving: its fields stand beside the tag
};
constexpr std::size_t progress_table(Phase p) { return static_cast<std::size_t>(p); }
constexpr auto codec_schema(Type<Progress>) {
  using P = Progress;
  return selected<P>("internally tagged enum Progress", "kind", &P::phase, progress_table, fields<P>(),
                     fields<P>(required("count", &P::count)), fields<P>(required<Label>("error", &P::error)),
                     member_fields(&P::span, required("from", &Span::from), required("to", &Span::to)));
}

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

// A variant that is itself tagged, by another key, in the same object.
struct Add {
  std::uint64_t x = 0;
};
constexpr auto codec_schema(Type<Add>) { return record<Add>("struct variant Op::Add", closed, required("x", &Add::x)); }
struct Op : std::variant<Add> {
  using variant::variant;
};
constexpr auto codec_schema(Type<Op>) { return tagged<Op>("Op", "op", {"add"}); }
struct Entry : std::variant<Op> {
  using variant::variant;
};
constexpr auto codec_schema(Type<Entry>) { return tagged<Entry>("Entry", "type", {"queue"}); }

struct Content : std::variant<std::string, std::vector<Block>> {
  using variant::variant;
};
constexpr auto codec_schema(Type<Content>) { return untagged<Content>("Content"); }

// "ok", "round trip" or the reading error.
template <typename T, const json::ReadOptions& Options = json::kCodexLine>
std::string outcome(std::string_view line) {
  auto value = json::read(line, Options);
  if (!value) return "json: " + value.error().message();
  auto record = codec::read<T>(*value);
  if (!record) return record.error().message();
  bool same = codec::matches(*record, *value);
  // The comparison without a written value must agree with writing and comparing.
  EXPECT_EQ(same, codec::write(*record) == *value) << line;
  return same ? "ok" : "round trip";
}

struct Case {
  std::string (*outcome)(std::string_view line);
  std::string line;
  std::string_view expected;
};

const std::string kScalars = R"("b":true,"i":-3,"n":7,"o":{"x":[]},"u8":255,"e":[],"m":{"a":1,"b":2})";
std::string scalars(std::string_view f) { return "{\"f\":" + std::string(f) + "," + kScalars + "}"; }
std::string scalars_with(std::string_view keys) { return "{" + std::string(keys) + "}"; }

TEST(Codec, EveryRuleOnce) {
  constexpr auto tool = &outcome<Tool>;
  constexpr auto values = &outcome<Scalars>;
  constexpr auto loose = &outcome<Loose>;
  constexpr auto nothing = &outcome<Nothing>;
  constexpr auto tail = &outcome<Tail>;
  constexpr auto block = &outcome<Block>;
  constexpr auto line = &outcome<Line>;
  constexpr auto content = &outcome<Content>;
  constexpr auto entry = &outcome<Entry>;
  constexpr auto gauge = &outcome<Gauge>;
  constexpr auto progress = &outcome<Progress>;
  const Case cases[] = {
      // Field rules.
      {tool, R"({"name":"a","parent":null,"kind":"shell"})", "ok"},
      {tool, R"({"name":"a","parent":"p","kind":"edit","timeout":5,"extra":null,"cached":null,"tags":["x"]})", "ok"},
      {tool, R"({"name":"a","parent":null,"kind":"edit","extra":{"k":[1,2.5]}})", "ok"},
      // Omitted when none: null reads as none and fails the round trip; null when none needs the key.
      {tool, R"({"name":"a","parent":null,"kind":"shell","timeout":null})", "round trip"},
      {tool, R"({"name":"a","kind":"shell"})", "round trip"},
      // Presence marker: {} sets it but is written as null.
      {tool, R"({"name":"a","parent":null,"kind":"shell","cached":{}})", "round trip"},
      {tool, R"({"name":"a","parent":null,"kind":"shell","cached":false})", "invalid type: boolean `false`, expected unit"},
      // Omitted when empty: an explicit empty list is read and then not written.
      {tool, R"({"name":"a","parent":null,"kind":"shell","tags":[]})", "round trip"},
      {tool, R"({"name":"a","parent":null,"kind":"shell","tags":null})", "invalid type: null, expected a sequence"},
      // The first fault in key order, then missing keys in table order.
      {tool, R"({"zzz":1,"name":5})", "invalid type: integer `5`, expected a string"},
      {tool, R"({"name":"a","zzz":1})",
       "unknown field `zzz`, expected one of `name`, `timeout`, `parent`, `extra`, `cached`, `tags`, `kind`"},
      {tool, R"({"timeout":1})", "missing field `name`"},
      {tool, R"({"name":"a","timeout":1})", "missing field `kind`"},
      {tool, R"("x")", "invalid type: string \"x\", expected struct Tool"},
      // Enumerations without data.
      {tool, R"({"name":"a","kind":"Shell"})", "unknown variant `Shell`, expected `shell` or `edit`"},
      {tool, R"({"name":"a","parent":null,"kind":{"edit":null}})", "round trip"},
      {tool, R"({"name":"a","kind":{"edit":1}})", "invalid type: integer `1`, expected unit"},
      {tool, R"({"name":"a","kind":{}})", "invalid value: map, expected map with a single key"},
      {tool, R"({"name":"a","kind":3})", "invalid type: integer `3`, expected string or map"},
      // Integer ranges.
      {tool, R"({"name":"a","timeout":-1,"kind":"edit"})", "invalid value: integer `-1`, expected u32"},
      {tool, R"({"name":"a","timeout":4294967296,"kind":"edit"})", "invalid value: integer `4294967296`, expected u32"},
      {tool, R"({"name":"a","timeout":5.0,"kind":"edit"})", "invalid type: floating point `5.0`, expected u32"},
      // Defaulted: an absent key keeps the default, which is then written.
      {gauge, R"({"name":"a","level":1.5,"label":null})", "ok"},
      {gauge, R"({"level":1.5,"label":null})", "round trip"},
      {gauge, R"({"name":null,"level":1.5,"label":null})", "invalid type: null, expected a string"},
      {gauge, R"({"name":"a","label":null})", "missing field `level`"},
      {gauge, R"(["a",0.5])", "invalid length 2, expected struct Gauge with 3 elements"},
      // f32: the shortest form of the float reads back; beyond its range the nearest float is taken.
      {gauge, R"({"name":"a","level":0.1,"label":null})", "ok"},
      {gauge, R"({"name":"a","level":3.4028235e+38,"label":null})", "ok"},
      {gauge, R"({"name":"a","level":1e39,"label":null})", "round trip"},
      {gauge, R"({"name":"a","level":0.1000000001,"label":null})", "round trip"},
      {gauge, R"({"name":"a","level":2,"label":null})", "round trip"},
      {gauge, R"({"name":"a","level":"2","label":null})", "invalid type: string \"2\", expected f64"},
      // Array form of a record: read positionally, then written as an object.
      {tool, R"(["a",null,null,null,null,[],"edit"])", "round trip"},
      {tool, R"(["a",null])", "invalid length 2, expected struct Tool with 7 elements"},
      {tool, R"(["a",null,null,null,null,[],"edit",1])", "invalid length 8, expected fewer elements in array"},
      {&outcome<Short>, R"([1,true,2])", "round trip"},
      {&outcome<Short>, R"([1])", "invalid length 1, expected struct Short with 4 elements"},
      {&outcome<Short>, R"([1,true,2,"d",5])", "invalid length 5, expected fewer elements in array"},
      {tail, R"(["a",null])", "round trip"},
      {tail, R"(["a"])", "invalid length 1, expected struct Tail with 3 elements"},
      // Value types.
      {values, scalars("1.5"), "ok"},
      {values, scalars("1"), "round trip"},  // an integer in an f64 field
      {values, scalars("-0"), "ok"},         // -0 is floating point
      {values, scalars("\"1\""), "invalid type: string \"1\", expected f64"},
      {values, scalars_with(R"("f":1.5,"b":true,"i":5,"n":7.0,"o":{},"u8":0,"e":[],"m":{})"), "ok"},
      {values, scalars_with(R"("f":1.5,"b":true,"i":-3,"n":"7","o":{},"u8":0,"e":[],"m":{})"),
       "invalid type: string \"7\", expected a JSON number"},
      {values, scalars_with(R"("f":1.5,"b":true,"i":-3,"n":7,"o":[],"u8":0,"e":[],"m":{})"),
       "invalid type: sequence, expected a map"},
      {values, scalars_with(R"("f":1.5,"b":true,"i":-3,"n":7,"o":{},"u8":256,"e":[],"m":{})"),
       "invalid value: integer `256`, expected u8"},
      {values, scalars_with(R"("f":1.5,"b":true,"i":-3,"n":7,"o":{},"u8":0,"e":[1],"m":{})"),
       "invalid length 1, expected fewer elements in array"},
      {values, scalars_with(R"("f":1.5,"b":true,"i":-3,"n":7,"o":{},"u8":0,"e":{},"m":{})"),
       "invalid type: map, expected an empty array"},
      {values, scalars_with(R"("f":1.5,"b":true,"i":-3,"n":7,"o":{},"u8":0,"e":[],"m":{"a":-1})"),
       "invalid value: integer `-1`, expected u64"},
      {values, scalars_with(R"("f":1.5,"b":1,"i":-3,"n":7,"o":{},"u8":0,"e":[],"m":{})"),
       "invalid type: integer `1`, expected a boolean"},
      {values, scalars_with(R"("f":1.5,"b":true,"i":9223372036854775808,"n":7,"o":{},"u8":0,"e":[],"m":{})"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      // Open records pass over undeclared keys, which then fail the round trip.
      {loose, R"({"a":true})", "ok"},
      {loose, R"({"a":true,"b":1})", "round trip"},
      {loose, R"({"b":1})", "missing field `a`"},
      {nothing, "{}", "ok"},
      {nothing, "[]", "round trip"},
      {nothing, R"({"a":1})", "unknown field `a`, there are no fields"},
      // Internally tagged enumerations.
      {block, R"({"type":"text","text":"hi"})", "ok"},
      {block, R"({"text":"hi","type":"text"})", "ok"},
      {block, R"({"type":"image","url":"u","size":3})", "ok"},
      {block, R"({"type":"text"})", "missing field `text`"},
      {block, R"({"text":"hi"})", "missing field `type`"},
      {block, R"({"type":"text","text":"hi","url":"u"})", "unknown field `url`, expected `text`"},
      {block, R"({"type":"audio"})", "unknown variant `audio`, expected one of `text`, `image`, `video`"},
      {block, R"({"type":"video","url":"u"})", "unknown variant `video`, expected one of `text`, `image`, `video`"},
      {block, R"({"type":0,"text":"hi"})", "round trip"},
      {block, R"({"type":3,"text":"hi"})", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {block, R"({"type":true})", "invalid type: boolean `true`, expected variant identifier"},
      {block, R"(5)", "invalid type: integer `5`, expected internally tagged enum Block"},
      {line, R"({"type":"loose","a":true})", "ok"},
      {line, R"({"type":1,"a":true})", "invalid type: integer `1`, expected variant identifier"},
      // Array form of a tagged enumeration: the tag first; the values are buffered, which words
      // "too many" differently.
      {block, R"(["image","u",3])", "round trip"},
      {block, R"(["image","u"])", "invalid length 1, expected struct Image with 2 elements"},
      {block, R"(["image","u",3,4])", "invalid length 3, expected 2 elements in sequence"},
      {block, R"(["text"])", "invalid length 0, expected struct variant Block::Text with 1 element"},
      {block, R"(["text","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {block, R"([])", "missing field `type`"},
      {entry, R"({"op":"add","type":"queue","x":1})", "ok"},
      {entry, R"({"type":"queue","x":1})", "missing field `op`"},
      {entry, R"({"type":"queue","op":"add","x":1,"y":2})", "unknown field `y`, expected `x`"},
      {entry, R"(["queue","add",1])", "round trip"},
      // Records whose tag selects their fields: keys outside the selected table are passed over.
      {progress, R"({"kind":"idle"})", "ok"},
      {progress, R"({"count":3,"kind":"done"})", "ok"},
      {progress, R"({"kind":"idle","count":3})", "round trip"},
      {progress, R"({"kind":"done"})", "missing field `count`"},
      {progress, R"({"kind":"failed","error":1})", "invalid type: integer `1`, expected a string"},
      {progress, R"({"kind":"Done"})", "unknown variant `Done`, expected one of `idle`, `done`, `failed`, `moving`"},
      {progress, R"({"kind":"moving","to":2,"from":1})", "ok"},
      {progress, R"({"kind":"moving","from":1})", "missing field `to`"},
      {progress, R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
      {progress, R"({"count":1})", "missing field `kind`"},
      {progress, R"(["done",1])", "invalid type: sequence, expected internally tagged enum Progress"},
      {&outcome<Progress, json::kOwnRecord>, R"({"kind":"idle","kind":"idle"})", "duplicate field `kind`"},
      {&outcome<Progress, json::kOwnRecord>, R"({"count":2,"kind":"done"})", "ok"},
      // Untagged enumerations.
      {content, R"("plain")", "ok"},
      {content, R"([{"type":"text","text":"a"},{"type":"image","url":"u","size":1}])", "ok"},
      {content, R"([])", "ok"},
      {content, R"([{"type":"text"}])", "data did not match any variant of untagged enum Content"},
      {content, R"(5)", "data did not match any variant of untagged enum Content"},
      // The program's own records keep repeated keys, and a repeated key fails.
      {&outcome<Loose, json::kOwnRecord>, R"({"a":true,"a":false})", "duplicate field `a`"},
      {&outcome<Block, json::kOwnRecord>, R"({"type":"text","text":"a","type":"text"})", "duplicate field `type`"},
      {&outcome<Loose, json::kOwnRecord>, R"({"a":true})", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.outcome(c.line), c.expected) << c.line;
}

TEST(Codec, WritesKeysInTableOrder) {
  Tool tool;
  tool.name = "n";
  tool.kind = Kind::edit;
  tool.timeout = 3;
  EXPECT_EQ(json::to_string(codec::write(tool)), R"({"name":"n","timeout":3,"parent":null,"kind":"edit"})");
  Block block{Text{"t"}};
  EXPECT_EQ(json::to_string(codec::write(block)), R"({"type":"text","text":"t"})");
}

// Compact text fixes the order a JSON value leaves free: table order for records, the tag first,
// byte order for maps and for objects held unchanged, however they were built.
TEST(Codec, TextFixesKeyOrder) {
  Tool tool;
  tool.name = "a/\t\x1f";
  tool.kind = Kind::edit;
  Object held = Object::from_ordered({{"b", Value(1.0)}, {"a", Value(Array{Value(-2), Value(nullptr)})}});
  tool.extra = ThreeState<Value>::of(Value(std::move(held)));
  tool.cached = true;
  EXPECT_EQ(to_text(tool),
            R"({"name":"a/\t\u001f","parent":null,"extra":{"a":[-2,null],"b":1.0},"cached":null,"kind":"edit"})");

  Scalars s;
  s.m = {{"b", 2}, {"B", 1}};
  s.f = 1e20;
  EXPECT_EQ(to_text(s), R"({"b":false,"f":1e+20,"i":0,"n":0,"o":{},"u8":0,"e":[],"m":{"B":1,"b":2}})");
  EXPECT_EQ(to_text(Block{std::make_unique<Image>(Image{"u", 3})}), R"({"type":"image","url":"u","size":3})");
  EXPECT_EQ(to_text(Content{std::string("x")}), R"("x")");
}

TEST(Codec, DefaultedFloatAndFallibleWrites) {
  Gauge gauge;
  gauge.level = 0.1f;
  EXPECT_EQ(to_text(gauge), R"({"name":"unnamed","level":0.1,"label":null})");
  EXPECT_EQ(json::to_string(codec::write(gauge)), R"({"name":"unnamed","level":0.1,"label":null})");
  gauge.level = -std::numeric_limits<float>::infinity();
  EXPECT_EQ(to_text(gauge), R"({"name":"unnamed","level":null,"label":null})");

  static_assert(can_fail<Meter>() && can_fail<Gauge>() && !can_fail<Tool>() && !can_fail<Block>());
  Meter meter{{Gauge{"a", 1, "x"}, Gauge{"b", 2, std::nullopt}}};
  auto text = try_to_text(meter);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, R"({"gauges":[{"name":"a","level":1.0,"label":"x"},{"name":"b","level":2.0,"label":null}]})");
  // A refused value anywhere inside fails the write, and nothing is appended.
  meter.gauges.push_back(Gauge{"c", 3, ""});
  std::string out = "kept";
  Status refused = try_append_text(meter, out);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "empty label");
  EXPECT_EQ(out, "kept");

  static_assert(can_fail<Progress>());
  EXPECT_EQ(to_text(Progress{Phase::done, 3, "unused", {}}), R"({"kind":"done","count":3})");
  EXPECT_EQ(to_text(Progress{Phase::moving, 3, "", {1, 2}}), R"({"kind":"moving","from":1,"to":2})");
  auto moving = codec::read<Progress>(*json::read(R"({"to":2,"kind":"moving","from":1})", json::kCodexLine));
  ASSERT_TRUE(moving.ok());
  EXPECT_EQ(moving->span.to, 2u);
  EXPECT_TRUE(check(Progress{Phase::done, 3, "", {}}).ok());
  EXPECT_FALSE(check(Progress{Phase::failed, 3, "", {}}).ok());
}

}  // namespace
}  // namespace norvane::common::codec::toy
