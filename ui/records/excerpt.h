#pragma once

#include <QString>
#include <optional>
#include <vector>

// The short texts a search hit is shown with: the excerpt around the query's words with its bold
// ranges, the author's role and the month-and-day of the message. Counts and distances are in
// user-perceived characters (grapheme clusters); words match ignoring case and accents.
namespace norvane::ui {

struct TextRange {
  qsizetype start = 0;   // UTF-16 offset
  qsizetype length = 0;  // UTF-16 units
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// At most three windows of the whitespace-normalised text around the first occurrences of the
// query's words (24 characters before, 44 after), or its first 140 characters when no word
// occurs; cut ends carry "…".
QString search_result_excerpt(const QString& text, const QString& query);

// Every occurrence of every query word in `excerpt`, to be set in bold.
std::vector<TextRange> highlighted_ranges(const QString& excerpt, const QString& query);

// "You", "Assistant", "Tool result", or the role as sent.
QString search_result_role(const QString& role);

// "Mar 5" in the user's locale and time zone for an internet date-time (RFC 3339, with or
// without fractional seconds); any other text unchanged.
QString search_result_date(const QString& timestamp);

// The instant of a strict RFC 3339 date-time in milliseconds since 1970, or none.
std::optional<qint64> parse_internet_date_time(const QString& text);

}  // namespace norvane::ui
