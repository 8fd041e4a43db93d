/*
 * Tests json_value::parse against its limits: total bytes, value count, nesting depth, duplicate
 * keys, number range, trailing text and key length. It also checks that accepted input equals what
 * common::json::read gives, with integers kept as integers and object keys sorted.
 */
#include <gtest/gtest.h>

#include "common/json/reader.h"
#include "search/navigation/bounded_json.h"

namespace norvane::search::navigation {
namespace {

// Opening brackets followed by as many closing ones: nested_arrays(2) is "[[]]", depth 1.
std::string nested_arrays(std::size_t count) { return std::string(count, '[') + std::string(count, ']'); }

std::string numbers(std::size_t count) {
  std::string text = "[";
  // numbers(3) is "[1,1,1]": three numbers plus the array itself make four values.
  for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "1" : ",1";
  return text + "]";
}

// An object whose member sits under a key of `length` bytes, each "/" counting twice.
std::string long_key(std::size_t length, char fill) { return "{\"" + std::string(length, fill) + "\":0}"; }

TEST(BoundedJsonTest, AcceptsOnlyTextsWithinTheLimits) {
  struct Case {
    std::string name;
    std::string text;
    bool accepted;
  };
  // One digit plus 1,048,575 spaces is exactly 1,048,576 bytes; one more trailing space crosses
  // the limit even though the JSON stays valid.
  const std::string padding_max = "1" + std::string(1'048'575, ' ');
  const std::vector<Case> cases = {
      {"scalar", "5", true},
      {"1,048,576 bytes", padding_max, true},
      {"1,048,577 bytes of valid JSON", padding_max + " ", false},
      {"19,999 numbers (20,000 values)", numbers(19'999), true},
      {"20,000 numbers (20,001 values)", numbers(20'000), false},
      {"20,001 numbers", numbers(20'001), false},
      {"33 nested arrays (depth 32)", nested_arrays(33), true},
      {"34 nested arrays", nested_arrays(34), false},
      {"repeated key", R"({"a":1,"a":1})", false},
      {"repeated nested key", R"({"x":[{"b":1,"a":2,"b":3}]})", false},
      {"1e999", "1e999", false},
      {"-1e999 inside", "[1,-1e999]", false},
      {"tiny number underflows to zero", "1e-999", true},
      {"trailing white space", "{} \t\r\n", true},
      {"trailing text", "{} x", false},
      {"two values", "1 2", false},
      {"empty", "", false},
      {"key estimate 2,047", long_key(2'046, 'k'), true},
      {"key estimate 2,049", long_key(2'048, 'k'), false},
      {"escaped key estimate over", long_key(1'024, '/'), false},
  };
  // Only acceptance is checked here; the case name labels any failing expectation.
  for (const Case& c : cases) {
    EXPECT_EQ(json_value::parse(c.text).has_value(), c.accepted) << c.name;
  }
}

TEST(BoundedJsonTest, AgreesWithTheCommonReaderAndKeepsIntegers) {
  // Includes -0 and 18446744073709551615, the largest 64-bit unsigned value, so both readers must
  // agree on edge numbers.
  for (const char* text : {R"({"b":[1,-2,3.5,-0,18446744073709551615],"a":{"z":null,"y":"\u00e9"}})", "\"x\"", "-0",
                           "[true,false,{}]"}) {
    auto bounded = json_value::parse(text);
    ASSERT_TRUE(bounded.has_value()) << text;
    EXPECT_EQ(*bounded, common::json::read(text).value()) << text;
  }
  EXPECT_TRUE(json_value::parse("[5]")->as_array()[0].is_integer());
  // The object is written with b before a, yet the parsed object reports itself sorted.
  EXPECT_TRUE(json_value::parse(R"({"b":1,"a":2})")->as_object().sorted());
}

}  // namespace
}  // namespace norvane::search::navigation
