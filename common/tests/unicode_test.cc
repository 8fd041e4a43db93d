#include "common/unicode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvane::common {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Every White_Space character, each in UTF-8.
const char* const kWhiteSpace[] = {
    "\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001",
    "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a",
    "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};

TEST(UnicodeTest, EveryWhiteSpaceCharacterIsTrimmedFromBothEnds) {
  for (const char* space : kWhiteSpace) {
    const std::string text = std::string(space) + "a" + space + "b" + space;
    EXPECT_EQ(trim_white_space(text), std::string("a") + space + "b") << "U+" << space;
    EXPECT_TRUE(is_blank(space));
  }
}

struct TrimCase {
  std::string_view text;
  std::string_view trimmed;
};

TEST(UnicodeTest, TrimKeepsEverythingThatIsNotWhiteSpace) {
  const TrimCase cases[] = {
      {"", ""},
      {"plain", "plain"},
      {" \t\r\n ", ""},
      {"\u3000\u00a0x\u2029", "x"},
      // Look-alikes without the property: zero width space, word joiner, zero width no-break
      // space, Mongolian vowel separator.
      {"\u200bx\u200b", "\u200bx\u200b"},
      {"\u2060x\ufeff", "\u2060x\ufeff"},
      {"\u180ex", "\u180ex"},
      // A combining mark is not white space, even after a space.
      {" \u0301", "\u0301"},
      // Ill-formed bytes are never white space and are kept.
      {" \xff \x80 ", "\xff \x80"},
      {"\xe3\x80", "\xe3\x80"},  // U+3000 cut short
  };
  for (const TrimCase& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(UnicodeTest, TrimReturnsAViewIntoTheInput) {
  const std::string text = "  word  ";
  const std::string_view trimmed = trim_white_space(text);
  EXPECT_EQ(trimmed.data(), text.data() + 2);
}

TEST(UnicodeTest, BlankMeansEmptyOrOnlyWhiteSpace) {
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank("\u00a0\u00a0\u00a0"));
  EXPECT_TRUE(is_blank(" \r\n\u2028"));
  EXPECT_FALSE(is_blank(" . "));
  EXPECT_FALSE(is_blank("\u200b"));
  EXPECT_FALSE(is_blank("\xa0"));  // a lone Latin-1 byte, not U+00A0
}

struct SplitCase {
  std::string_view text;
  std::vector<std::string_view> words;
  std::string_view collapsed;
};

TEST(UnicodeTest, SplitAtRunsOfWhiteSpace) {
  const SplitCase cases[] = {
      {"", {}, ""},
      {" \t\u3000 ", {}, ""},
      {"one", {"one"}, "one"},
      {"  Fix   the\tparser \n", {"Fix", "the", "parser"}, "Fix the parser"},
      {"a\u00a0b\u2003\u2003c", {"a", "b", "c"}, "a b c"},
      {"caf\u00e9\u3000na\u00efve", {"caf\u00e9", "na\u00efve"}, "caf\u00e9 na\u00efve"},
      {"\u200bx y", {"\u200bx", "y"}, "\u200bx y"},
      {"\xff \xe3\x80", {"\xff", "\xe3\x80"}, "\xff \xe3\x80"},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(split_white_space(c.text), c.words) << c.text;
    EXPECT_EQ(collapse_white_space(c.text), c.collapsed) << c.text;
  }
}

struct LowerCase {
  std::string_view text;
  std::string_view lower;
};

TEST(UnicodeTest, LowerCaseIsTheFullUnicodeMapping) {
  const LowerCase cases[] = {
      {"", ""},
      {"Fix The PARSER_v2 #12", "fix the parser_v2 #12"},
      {"\u00c9T\u00c9 \u00c0 PARIS", "\u00e9t\u00e9 \u00e0 paris"},
      {"\u0406\u0412\u0410\u041d", "\u0456\u0432\u0430\u043d"},  // Cyrillic
      // Final sigma becomes U+03C2 at the end of a word and U+03C3 inside one.
      {"\u039f\u0394\u039f\u03a3 \u03a3\u039f\u03a6\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2 \u03c3\u03bf\u03c6\u03bf\u03c2"},
      // Full mapping: capital I with dot above becomes i and a combining dot above.
      {"\u0130I", "i\u0307i"},
      {"\u1e9e", "\u00df"},  // capital sharp s
      {"\U00010400", "\U00010428"},  // Deseret, outside the BMP
      {"\u65e5\u672c \U0001f600", "\u65e5\u672c \U0001f600"},
  };
  for (const LowerCase& c : cases) EXPECT_EQ(to_lower(c.text), c.lower) << c.text;
}

TEST(UnicodeTest, LowerCaseIgnoresTheDefaultLocale) {
  const icu::Locale saved = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("tr"), status);
  ASSERT_TRUE(U_SUCCESS(status));
  const std::string lower = to_lower("I\u0130 \u00c7");
  icu::Locale::setDefault(saved, status);
  EXPECT_EQ(lower, "ii\u0307 \u00e7");  // Turkish rules would give dotless i and plain i
}

TEST(UnicodeTest, LowerCaseKeepsIllFormedBytes) {
  EXPECT_EQ(to_lower("A\xffZ\u00c9"), "a\xffz\u00e9");
}

TEST(UnicodeTest, CharBoundaries) {
  // "a", "é" (2 bytes), "日" (3 bytes), "😀" (4 bytes): boundaries at 0, 1, 3, 6 and 10.
  const std::string_view text = "a\u00e9\u65e5\U0001f600";
  ASSERT_EQ(text.size(), 10u);
  const bool boundary[] = {true, true, false, true, false, false, true, false, false, false, true};
  const std::size_t floor[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10};
  for (std::size_t offset = 0; offset <= text.size(); ++offset) {
    EXPECT_EQ(is_char_boundary(text, offset), boundary[offset]) << offset;
    EXPECT_EQ(floor_char_boundary(text, offset), floor[offset]) << offset;
  }
  EXPECT_FALSE(is_char_boundary(text, 11));
  EXPECT_EQ(floor_char_boundary(text, 1000), 10u);
  EXPECT_TRUE(is_char_boundary("", 0));
  EXPECT_EQ(floor_char_boundary("", 5), 0u);
}

TEST(UnicodeTest, Utf8ErrorsNameTheFirstFaultAndItsLength) {
  struct Case {
    std::string_view text;
    std::optional<Utf8Error> error;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", std::nullopt},
      {"\xf4\x8f\xbf\xbf", std::nullopt},                    // U+10FFFF
      {"ab\x80", Utf8Error{2, 1}},                             // stray continuation byte
      {"\xc0\xaf", Utf8Error{0, 1}},                          // overlong lead
      {"\xe0\x80\x80", Utf8Error{0, 1}},                      // overlong three-byte form
      {"\xed\xa0\x80", Utf8Error{0, 1}},                      // surrogate
      {"\xf4\x90\x80\x80", Utf8Error{0, 1}},                  // past U+10FFFF
      {"x\xf0\x9f\x41", Utf8Error{1, 2}},                     // third byte not a continuation
      {"x\xf0\x9f\x98", Utf8Error{1, std::nullopt}},          // cut off at the end
      {"\xff", Utf8Error{0, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_error(c.text), c.error) << ::testing::PrintToString(c.text);
    EXPECT_EQ(is_valid_utf8(c.text), !c.error.has_value());
  }
  EXPECT_EQ(Utf8Error({5, 1}).message(), "invalid utf-8 sequence of 1 bytes from index 5");
  EXPECT_EQ(Utf8Error({5, std::nullopt}).message(), "incomplete utf-8 byte sequence from index 5");
}

TEST(UnicodeTest, RepairReplacesEachMaximalIllFormedSubsequence) {
  struct Case {
    std::string_view in;
    std::optional<std::string> out;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  for (const Case& c : {
           Case{"plain ascii", std::nullopt},
           Case{"caf\xC3\xA9 \xF0\x9F\x98\x80", std::nullopt},
           Case{"a\xC3(b", "a" + fffd + "(b"},
           Case{"\xE2\x82", fffd},                              // a truncated sequence is one subpart
           Case{"\xF0\x9F\x98", fffd},
           Case{"\xC0\xAF", fffd + fffd},                       // overlong: each byte on its own
           Case{"\xED\xA0\x80", fffd + fffd + fffd},            // a surrogate is never well-formed
           Case{"\xFF" "x\x80", fffd + "x" + fffd},
       }) {
    EXPECT_EQ(repair_utf8(c.in), c.out);
  }
}

TEST(UnicodeTest, LossyDecodingKeepsWellFormedTextAndRepairsTheRest) {
  EXPECT_EQ(lossy_utf8("a\u00e9\U0001f600"), "a\u00e9\U0001f600");
  EXPECT_EQ(lossy_utf8("x\xe6\x97"), "x\xef\xbf\xbd");
}

}  // namespace
}  // namespace norvane::common
