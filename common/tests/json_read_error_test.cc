#include "common/json/read_error.h"

#include <gtest/gtest.h>

#include "common/json/reader.h"

namespace norvane::common::json {
namespace {

Value parse(std::string_view text) { return std::move(read(text)).value(); }

TEST(ReadError, DescribesWhatItFound) {
  EXPECT_EQ(describe(parse("null")), "null");
  EXPECT_EQ(describe(parse("true")), "boolean `true`");
  EXPECT_EQ(describe(parse("-3")), "integer `-3`");
  EXPECT_EQ(describe(parse("5.0")), "floating point `5.0`");
  EXPECT_EQ(describe(parse(R"("a\"b\n")")), R"(string "a\"b\n")");
  EXPECT_EQ(describe(parse("[]")), "sequence");
  EXPECT_EQ(describe(parse("{}")), "map");
}

TEST(ReadError, ListsNamesAsTheyAreCounted) {
  EXPECT_EQ(name_list({"a"}), "`a`");
  EXPECT_EQ(name_list({"a", "b"}), "`a` or `b`");
  EXPECT_EQ(name_list({"a", "b", "c"}), "one of `a`, `b`, `c`");
  std::string_view keys[] = {"client_authored", "fallback_token_limit_override"};
  EXPECT_EQ(unknown_field("x", keys).message(),
            "unknown field `x`, expected `client_authored` or `fallback_token_limit_override`");
  EXPECT_EQ(unknown_field("x", {}).message(), "unknown field `x`, there are no fields");
}

struct ScalarCase {
  std::string text;
  std::string error;  // empty: accepted
};

class IntegerWidths : public ::testing::TestWithParam<std::pair<std::string, ScalarCase>> {};

Result<void> read_as(const std::string& type, const Value& value) {
  auto drop = [](auto r) -> Result<void> {
    if (!r.ok()) return Unexpected(r.error());
    return {};
  };
  if (type == "u8") return drop(read_u8(value));
  if (type == "u16") return drop(read_u16(value));
  if (type == "u32") return drop(read_u32(value));
  if (type == "u64") return drop(read_u64(value));
  if (type == "i32") return drop(read_i32(value));
  if (type == "i64") return drop(read_i64(value));
  if (type == "f64") return drop(read_f64(value));
  if (type == "bool") return drop(read_bool(value));
  return drop(read_string(value));
}

TEST_P(IntegerWidths, AcceptOrRefuseWithExactWords) {
  const auto& [type, c] = GetParam();
  auto result = read_as(type, parse(c.text));
  if (c.error.empty()) {
    EXPECT_TRUE(result.ok()) << type << " " << c.text << ": " << result.error().message();
  } else {
    ASSERT_FALSE(result.ok()) << type << " " << c.text;
    EXPECT_EQ(result.error().message(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ReadError, IntegerWidths,
    ::testing::Values(
        std::pair{"u8", ScalarCase{"255", ""}},
        std::pair{"u8", ScalarCase{"256", "invalid value: integer `256`, expected u8"}},
        std::pair{"u16", ScalarCase{"65536", "invalid value: integer `65536`, expected u16"}},
        std::pair{"u32", ScalarCase{"4294967296", "invalid value: integer `4294967296`, expected u32"}},
        std::pair{"u64", ScalarCase{"18446744073709551615", ""}},
        std::pair{"u64", ScalarCase{"-1", "invalid value: integer `-1`, expected u64"}},
        std::pair{"u64", ScalarCase{"5.0", "invalid type: floating point `5.0`, expected u64"}},
        std::pair{"u64", ScalarCase{"18446744073709551616",
                                    "invalid type: floating point `1.8446744073709552e+19`, expected u64"}},
        std::pair{"i64", ScalarCase{"-9223372036854775808", ""}},
        std::pair{"i64", ScalarCase{"9223372036854775808",
                                    "invalid value: integer `9223372036854775808`, expected i64"}},
        std::pair{"i32", ScalarCase{"-2147483649", "invalid value: integer `-2147483649`, expected i32"}},
        std::pair{"f64", ScalarCase{"3", ""}},
        std::pair{"f64", ScalarCase{"\"3\"", "invalid type: string \"3\", expected f64"}},
        std::pair{"bool", ScalarCase{"1", "invalid type: integer `1`, expected a boolean"}},
        std::pair{"string", ScalarCase{"null", "invalid type: null, expected a string"}}));

}  // namespace
}  // namespace norvane::common::json
