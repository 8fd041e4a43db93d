#include "ui/records/excerpt.h"

#include <gtest/gtest.h>

#include <QLocale>

#include "ui/records/tests/snapshot_fixture.h"

namespace norvane::ui {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }

const std::string E = "\u2026";

// "alpha", filler, then "beta" starting at `beta_at`, then a long tail.
std::string two_words(int beta_at) {
  return "alpha " + std::string(beta_at - 7, 'x') + " beta " + std::string(100, 'y');
}

TEST(SearchResultExcerpt, Table) {
  const std::string long_text = std::string(150, 'a');
  const std::string gap12 = two_words(85);  // the second window starts 12 after the first ends
  const std::string gap13 = two_words(86);
  struct Case {
    std::string name, text, query, excerpt;
  };
  const Case cases[] = {
      {"empty", "", "x", ""},
      {"only whitespace", " \t\r\n\u2028 ", "x", ""},
      {"no query, short", "fix  the\r\nbuild\t now", "", "fix the build now"},
      {"no query, long", long_text, "  ", long_text.substr(0, 140) + E},
      {"no word occurs", long_text, "zzz", long_text.substr(0, 140) + E},
      {"Unicode whitespace", " café  bar x ", "", "café bar x"},
      {"exactly 140", std::string(140, 'b'), "", std::string(140, 'b')},
      {"short text shown whole", "please fix the build", "fix", "please fix the build"},
      {"gap of 12 merges", gap12, "alpha beta", gap12.substr(0, 85 + 4 + 44) + E},
      {"gap of 13 splits", gap13, "beta alpha",
       gap13.substr(0, 49) + E + " " + E + " " + E + gap13.substr(62, 86 + 4 + 44 - 62) + E},
      {"first occurrence only", "aaa word " + std::string(80, 'z') + " word", "word", ("aaa word " + std::string(80, 'z')).substr(0, 52) + E},
      {"repeated and accented query words", "un café noir", "cafe CAFÉ café", "un café noir"},
      {"combining accent in the text", "un cafe\u0301 noir", "CAFE", "un cafe\u0301 noir"},
      // Tool output recorded as JSON text reads as its strings, escapes decoded.
      {"JSON tool output", "tool: exec\n{\"output\":\" M src/app.py\\n?? CHANGELOG.md\\n\",\"metadata\":{\"exit_code\":0}}",
       "app", "tool: exec M src/app.py ?? CHANGELOG.md"},
      {"not JSON after all", "{oops \\n", "", "{oops \\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s(search_result_excerpt(q(c.text), q(c.query))), c.excerpt) << c.name;
  }
}

TEST(SearchResultExcerpt, OnlyTheThreeEarliestWordsShapeIt) {
  const std::string filler(60, 'f');
  const std::string text = "one " + filler + " two " + filler + " three " + filler + " four " + filler;
  const std::string excerpt = s(search_result_excerpt(q(text), q("four three two one")));
  EXPECT_NE(excerpt.find("one"), std::string::npos);
  EXPECT_NE(excerpt.find("three"), std::string::npos);
  EXPECT_EQ(excerpt.find("four"), std::string::npos);
  EXPECT_EQ(search_result_excerpt(q(text), q("one two three")), search_result_excerpt(q(text), q("one ONE two three four")));
}

TEST(SearchResultExcerpt, CountsGraphemesNotCodeUnits) {
  // 30 emoji flags (four code units each) before the word: the window starts 24 characters back.
  std::string flags;
  for (int i = 0; i < 30; ++i) flags += "\U0001F1EB\U0001F1F7";
  const QString excerpt = search_result_excerpt(q(flags + " word"), q("word"));
  EXPECT_TRUE(excerpt.startsWith(QStringLiteral("\u2026")));
  EXPECT_EQ(excerpt.size(), 1 + 23 * 4 + 5);
}

TEST(HighlightedRanges, EveryOccurrenceOfEveryWord) {
  using R = std::vector<TextRange>;
  EXPECT_EQ(highlighted_ranges("Fix the build, fix it", "build fix"), (R{{8, 5}, {0, 3}, {15, 3}}));
  EXPECT_EQ(highlighted_ranges("un Café", "cafe"), (R{{3, 4}}));
  EXPECT_EQ(highlighted_ranges("aaaa", "aa"), (R{{0, 2}, {2, 2}}));
  EXPECT_EQ(highlighted_ranges("anything", "  "), R{});
  // Matches cover whole characters: the accent written as a combining mark is part of the "é".
  EXPECT_EQ(highlighted_ranges("cafe\u0301", "cafe"), (R{{0, 5}}));
  EXPECT_EQ(highlighted_ranges("cafe\u0301", "caf"), (R{{0, 3}}));
}

TEST(SearchResultRole, Table) {
  const std::pair<QString, QString> cases[] = {
      {"user", "You"}, {"assistant", "Assistant"}, {"tool", "Tool result"}, {"User", "User"}, {"system", "system"}, {"", ""}};
  for (const auto& [role, label] : cases) EXPECT_EQ(search_result_role(role), label) << role.toStdString();
}

TEST(SearchResultDate, Table) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const std::pair<QString, QString> cases[] = {
      {"2024-03-05T12:00:00Z", "Mar 5"},
      {"2024-03-05T12:00:00.123456Z", "Mar 5"},
      {"2024-03-05T12:00:00+02:00", "Mar 5"},
      {"2024-03-05T12:00:00", "2024-03-05T12:00:00"},
      {"2024-03-05 12:00:00Z", "2024-03-05 12:00:00Z"},
      {"2024-02-30T12:00:00Z", "2024-02-30T12:00:00Z"},
      {"2024-03-05T12:00:00.Z", "2024-03-05T12:00:00.Z"},
      {"yesterday", "yesterday"},
  };
  for (const auto& [timestamp, label] : cases) EXPECT_EQ(search_result_date(timestamp), label) << timestamp.toStdString();
  EXPECT_EQ(parse_internet_date_time("1970-01-01T00:00:01.5Z"), 1500);
  EXPECT_EQ(parse_internet_date_time("1970-01-01T01:00:00+01:00"), 0);
}

}  // namespace
}  // namespace norvane::ui
