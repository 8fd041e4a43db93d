#include "common/json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/json/reader.h"

namespace norvane::common::json {
namespace {

struct DoubleCase {
  double value;
  std::string text;
};

class DoubleText : public ::testing::TestWithParam<DoubleCase> {};

TEST_P(DoubleText, ShortestFormMarkedAsFloat) {
  EXPECT_EQ(format_double(GetParam().value), GetParam().text);
  if (std::isfinite(GetParam().value)) {
    auto back = read(GetParam().text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->as_double(), GetParam().value);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Writer, DoubleText,
    ::testing::Values(DoubleCase{5.0, "5.0"}, DoubleCase{0.0, "0.0"}, DoubleCase{-0.0, "-0.0"},
                      DoubleCase{0.1, "0.1"}, DoubleCase{-2.5, "-2.5"}, DoubleCase{123456.789, "123456.789"},
                      DoubleCase{1e15, "1000000000000000.0"}, DoubleCase{1e16, "1e+16"},
                      DoubleCase{1e20, "1e+20"}, DoubleCase{1.5e-7, "1.5e-7"}, DoubleCase{1e-5, "0.00001"},
                      DoubleCase{1e-6, "1e-6"}, DoubleCase{1.7976931348623157e308, "1.7976931348623157e+308"},
                      DoubleCase{5e-324, "5e-324"},
                      DoubleCase{std::numeric_limits<double>::infinity(), "null"}));

TEST(Writer, FloatUsesItsOwnShortestForm) {
  std::string out;
  append_float(out, 0.1f);
  EXPECT_EQ(out, "0.1");
  out.clear();
  append_float(out, 12.5f);
  EXPECT_EQ(out, "12.5");
}

struct StringCase {
  std::string text;
  std::string plain;
  std::string solidus_escaped;
};

class StringText : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringText, EscapesExactly) {
  std::string plain;
  append_string(plain, GetParam().text);
  EXPECT_EQ(plain, GetParam().plain);
  std::string escaped;
  append_string(escaped, GetParam().text, WriteOptions{.escape_solidus = true});
  EXPECT_EQ(escaped, GetParam().solidus_escaped);
}

INSTANTIATE_TEST_SUITE_P(
    Writer, StringText,
    ::testing::Values(StringCase{"plain", "\"plain\"", "\"plain\""},
                      StringCase{"a\"b\\c", R"("a\"b\\c")", R"("a\"b\\c")"},
                      StringCase{"/path/x", "\"/path/x\"", R"("\/path\/x")"},
                      StringCase{"\b\t\n\f\r", R"("\b\t\n\f\r")", R"("\b\t\n\f\r")"},
                      StringCase{std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")",
                                 R"("\u0000\u0001\u001f")"},
                      StringCase{"\x7f\xC3\xA9\xF0\x9F\x98\x80", "\"\x7f\xC3\xA9\xF0\x9F\x98\x80\"",
                                 "\"\x7f\xC3\xA9\xF0\x9F\x98\x80\""}));

TEST(Writer, KeepsHeldKeyOrderUnlessAskedToSort) {
  Object object;
  object.push_back("type", "x");
  object.push_back("b", 1);
  object.push_back("a", -1);
  Value value(std::move(object));
  EXPECT_EQ(to_string(value), R"({"type":"x","b":1,"a":-1})");
  EXPECT_EQ(to_string(value, WriteOptions{.sort_keys = true}), R"({"a":-1,"b":1,"type":"x"})");
}

TEST(Writer, IntegersAndNesting) {
  Array array{Value(std::uint64_t{18446744073709551615ull}), Value(std::int64_t{-9223372036854775807 - 1}),
              Value(Array{}), Value(Object{}), Value(nullptr), Value(true)};
  EXPECT_EQ(to_string(Value(std::move(array))), "[18446744073709551615,-9223372036854775808,[],{},null,true]");
}

}  // namespace
}  // namespace norvane::common::json
