#include "common/json/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/json/writer.h"

namespace norvane::common::json {
namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct KindCase {
  std::string text;
  Kind kind;
};

class NumberKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(NumberKinds, ClassifiedFromTheirText) {
  auto value = read(GetParam().text);
  ASSERT_TRUE(value.ok()) << value.error().message();
  EXPECT_EQ(value->kind(), GetParam().kind) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Reader, NumberKinds,
    ::testing::Values(KindCase{"0", Kind::unsigned_integer}, KindCase{"18446744073709551615", Kind::unsigned_integer},
                      KindCase{"18446744073709551616", Kind::floating}, KindCase{"-1", Kind::negative_integer},
                      KindCase{"-9223372036854775808", Kind::negative_integer},
                      KindCase{"-9223372036854775809", Kind::floating}, KindCase{"-0", Kind::floating},
                      KindCase{"1e0", Kind::floating}, KindCase{"5.0", Kind::floating},
                      KindCase{"1e-400", Kind::floating}));

TEST(Reader, NumberKindsNeverCompareEqual) {
  EXPECT_FALSE(*read(R"({"a":5})") == *read(R"({"a":5.0})"));
  EXPECT_TRUE(*read(R"({"a":5.0})") == *read(R"({"a":5e0})"));
  EXPECT_TRUE(*read("-0") == *read("0.0"));
  EXPECT_EQ(read("18446744073709551615")->as_unsigned(), 18446744073709551615ull);
  EXPECT_EQ(read("-0")->as_double(), 0.0);
  EXPECT_TRUE(std::signbit(read("-0")->as_double()));
}

TEST(Reader, FloatsAreConvertedExactly) {
  // Both neighbours of a halfway case; an approximate conversion gets one of them wrong.
  EXPECT_EQ(read("9007199254740993")->kind(), Kind::unsigned_integer);
  EXPECT_EQ(read("9007199254740993.0")->as_double(), 9007199254740992.0);
  EXPECT_EQ(read("0.1")->as_double(), 0.1);
  EXPECT_EQ(read("2.2250738585072011e-308")->as_double(), 2.2250738585072011e-308);
  EXPECT_EQ(read("4.9e-324")->as_double(), 4.9e-324);
}

struct FailureCase {
  std::string text;
  std::string message;
  ReadOptions options = {};
};

class Failures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failures, ReportWhatAndWhere) {
  auto value = read(GetParam().text, GetParam().options);
  ASSERT_FALSE(value.ok()) << GetParam().text;
  EXPECT_EQ(value.error().message(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Reader, Failures,
    ::testing::Values(FailureCase{"{\"a\":1}x", "trailing characters at line 1 column 8"},
                      FailureCase{"{\"a\":1} x", "trailing characters at line 1 column 9"},
                      FailureCase{"\xEF\xBB\xBF{}", "syntax error at line 1 column 1"},
                      FailureCase{"", "EOF while parsing a value at line 1 column 1"},
                      FailureCase{"   ", "EOF while parsing a value at line 1 column 4"},
                      FailureCase{"{\"a\":", "EOF while parsing a value at line 1 column 6"},
                      FailureCase{"\"\xff\"", "syntax error at line 1 column 2"},
                      FailureCase{"\"a\tb\"", "syntax error at line 1 column 3"},
                      FailureCase{"1e400", "number out of range at line 1 column 6"},
                      FailureCase{nested(129), "recursion limit exceeded at line 1 column 129", kCodexLine},
                      FailureCase{nested(128), "recursion limit exceeded at line 1 column 128", kClaudeCodeLine}));

TEST(Reader, NestingAtTheLimitIsAccepted) {
  EXPECT_TRUE(read(nested(128), kCodexLine).ok());
  EXPECT_TRUE(read(nested(127), kClaudeCodeLine).ok());
}

TEST(Reader, TrailingJsonWhiteSpaceIsAccepted) { EXPECT_TRUE(read("{} \t\r\n").ok()); }

TEST(Reader, RepeatedKeyKeepsLastValueInSortedMode) {
  auto value = read(R"({"b":1,"a":2,"b":3})", kCodexLine);
  ASSERT_TRUE(value.ok());
  const Object& object = value->as_object();
  ASSERT_EQ(object.size(), 2u);
  EXPECT_TRUE(object.sorted());
  EXPECT_EQ(object[0].key, "a");
  EXPECT_EQ(object[1].key, "b");
  EXPECT_EQ(object[1].value.as_unsigned(), 3u);
}

// Objects in sorted mode: keys ascending, each once, with the value of its last occurrence,
// whatever the order and size of the text's object (small ones and those past 32 entries are
// ordered differently).
TEST(Reader, SortedModeOrdersAnyObject) {
  const auto object_text = [](const std::vector<std::pair<std::string, int>>& entries) {
    std::string text = "{";
    for (const auto& [key, number] : entries) text += (text.size() > 1 ? ",\"" : "\"") + key + "\":" + std::to_string(number);
    return text + "}";
  };
  std::vector<std::vector<std::pair<std::string, int>>> cases = {
      {{"c", 1}, {"a", 2}, {"b", 3}},
      {{"b", 1}, {"a", 2}, {"b", 3}, {"a", 4}, {"b", 5}},
      {{"a", 1}, {"a", 2}},
      {{"z", 1}, {"ab", 2}, {"a", 3}, {"", 4}},
  };
  std::vector<std::pair<std::string, int>> large;
  for (int i = 40; i > 0; --i) large.emplace_back("k" + std::to_string(i % 35), i);
  cases.push_back(large);
  for (const auto& entries : cases) {
    std::map<std::string, int> expected;
    for (const auto& [key, number] : entries) expected[key] = number;
    const std::string text = object_text(entries);
    auto value = read(text);
    ASSERT_TRUE(value.ok()) << text;
    const Object& object = value->as_object();
    EXPECT_TRUE(object.sorted());
    ASSERT_EQ(object.size(), expected.size()) << text;
    std::size_t i = 0;
    for (const auto& [key, number] : expected) {
      EXPECT_EQ(object[i].key, key) << text;
      EXPECT_EQ(object[i].value.as_unsigned(), static_cast<std::uint64_t>(number)) << text;
      ++i;
    }
  }
}

TEST(Reader, AFailedTextLeavesNothingForTheNext) {
  EXPECT_FALSE(read(R"([1,{"a":[2,{"b":)").ok());
  auto value = read(R"({"c":3})");
  ASSERT_TRUE(value.ok());
  EXPECT_TRUE(*value == *read(R"({"c":3})"));
  EXPECT_EQ(value->as_object().size(), 1u);
}

TEST(Reader, DocumentModeKeepsOrderAndRepeats) {
  auto value = read(R"({"b":1,"a":2,"b":3})", kOwnRecord);
  ASSERT_TRUE(value.ok());
  const Object& object = value->as_object();
  ASSERT_EQ(object.size(), 3u);
  EXPECT_FALSE(object.sorted());
  EXPECT_EQ(object[0].key, "b");
  EXPECT_EQ(object.find("b")->as_unsigned(), 3u);
  // Still a map for equality: the last value of each key counts.
  EXPECT_TRUE(*value == *read(R"({"a":2,"b":3})"));
}

TEST(Reader, StringsAreUnescaped) {
  auto value = read(R"(["a\"b\\c\/d\u00e9\ud83d\ude00\n"])");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value->as_array()[0].as_string(), "a\"b\\c/d\xC3\xA9\xF0\x9F\x98\x80\n");
}

TEST(Reader, ReadsBackWhatItWrites) {
  std::string text =
      R"({"a":[1,-2,3.5,1e+20,true,false,null,"x\u001fy"],"b":{"c":{}},"d":[],"e":18446744073709551615})";
  auto value = read(text);
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(to_string(*value), text);
}

}  // namespace
}  // namespace norvane::common::json
