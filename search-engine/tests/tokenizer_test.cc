#include "search-engine/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvane::search_engine {
namespace {

std::vector<std::string> tokens_of(std::string_view text) {
  std::vector<std::string> out;
  tokenize(text, [&](std::string_view t, std::size_t, std::size_t) {
    out.emplace_back(t);
    return true;
  });
  return out;
}

struct Case {
  std::string text;
  std::vector<std::string> tokens;
};

TEST(TokenizerTest, SplitsAtNonAlphanumericsAndLowerCases) {
  const std::vector<Case> cases = {
      {"Hello, World!", {"hello", "world"}},
      {"snake_case v2.0", {"snake", "case", "v2", "0"}},
      {"Straße CAFÉ", {"straße", "café"}},        // lower-cased, no folding
      {"\xC4\xB0", {"i\xCC\x87"}},                 // İ maps to i + combining dot
      {"ΣΑΣ", {"σασ"}},                            // no final-sigma rule
      {"日本語 テキスト", {"日本語", "テキスト"}},
      {"  --  ", {}},
      {"ABCÉd-Éabc x\xFFY", {"abcéd", "éabc", "x", "y"}},  // tokens mixing ASCII and not; bad bytes split
      {std::string(254, 'a') + " b", {std::string(254, 'a'), "b"}},
      {std::string(255, 'a') + " b", {"b"}},     // 255 bytes or more are dropped
  };
  for (const auto& c : cases) EXPECT_EQ(tokens_of(c.text), c.tokens) << c.text;
}

TEST(TokenizerTest, ReportsByteRangesOfTheOriginal) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  tokenize("ab  ÉCD", [&](std::string_view, std::size_t start, std::size_t end) {
    ranges.emplace_back(start, end);
    return true;
  });
  EXPECT_EQ(ranges, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {4, 8}}));
}

}  // namespace
}  // namespace norvane::search_engine
