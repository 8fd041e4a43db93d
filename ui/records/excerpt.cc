/*
 * Builds the short excerpt shown under a search result and finds the query words to highlight in
 * it. The text is first reduced to the strings of its JSON lines and to single spaces. It is then
 * split into graphemes alongside a case- and accent-free copy, so a folded query word matches only
 * whole graphemes and maps back to the unfolded text. The first match of each distinct word
 * anchors a window of graphemes; up to three windows, merged when close, are joined with ellipses.
 * Result roles and timestamps are also turned into display text.
 */
#include "ui/records/excerpt.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <QTimeZone>
#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <optional>

namespace norvane::ui {
namespace {

const QString kEllipsis = QStringLiteral("\u2026");
// Window sizes are in graphemes: kBefore before a match, kAfter after its end, windows closer than
// kMaxGap are merged, and kFallback is kept from the start when nothing matches.
constexpr qsizetype kBefore = 24;
constexpr qsizetype kAfter = 44;
constexpr qsizetype kMaxGap = 12;
constexpr qsizetype kFallback = 140;

bool is_ascii(QStringView text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Grapheme starts of `text` in UTF-16 offsets, with text.size() appended.
std::vector<qsizetype> grapheme_bounds(const QString& text) {
  std::vector<qsizetype> bounds;
  bounds.reserve(static_cast<std::size_t>(text.size()) + 1);
  // Plain ASCII, the usual message, is one character per unit but for CR LF; the Unicode
  // segmentation costs most of an excerpt's time otherwise.
  if (is_ascii(text)) {
    for (qsizetype i = 0; i < text.size(); ++i) {
      // A CR followed by LF forms one grapheme, so the LF gets no bound of its own.
      if (i > 0 && text[i] == QLatin1Char('\n') && text[i - 1] == QLatin1Char('\r')) continue;
      bounds.push_back(i);
    }
    bounds.push_back(text.size());
    return bounds;
  }
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype at = 0;
  bounds.push_back(0);
  while ((at = finder.toNextBoundary()) > 0) bounds.push_back(at);
  // toNextBoundary() returns -1 at the end, which ends the loop above; the text size is added here
  // only if it was not already the last bound.
  if (bounds.back() != text.size()) bounds.push_back(text.size());
  return bounds;
}

bool is_white_space(const QString& text, qsizetype at) {
  const char16_t unit = text[at].unicode();
  // ASCII whitespace is the space and the controls 0x09 to 0x0D; other units are checked by ICU,
  // with a surrogate pair first joined into one code point.
  if (unit < 0x80) return unit == ' ' || (unit >= 0x09 && unit <= 0x0D);
  const char32_t scalar = QChar::isHighSurrogate(text[at].unicode()) && at + 1 < text.size()
                              ? QChar::surrogateToUcs4(text[at], text[at + 1])
                              : text[at].unicode();
  return u_isUWhiteSpace(static_cast<UChar32>(scalar));
}

// Case- and accent-free form of one grapheme: canonical decomposition without its non-spacing
// marks, case folded. Plain ASCII, the common case, skips the Unicode machinery.
void append_folded(QStringView grapheme, QString& out) {
  if (grapheme.size() == 1 && grapheme[0].unicode() < 0x80) {
    out.append(grapheme[0].toLower());
    return;
  }
  // Decomposing first lets the marks be dropped: "É" becomes "E" plus a combining accent, then
  // "E", then "e". The folded length can therefore differ from the grapheme's, which is why
  // folded_bounds is kept apart from bounds.
  const QString decomposed = grapheme.toString().normalized(QString::NormalizationForm_D);
  QString kept;
  for (QChar c : decomposed) {
    if (c.category() != QChar::Mark_NonSpacing) kept.append(c);
  }
  out.append(kept.toCaseFolded());
}

// A text split into graphemes with its folded form, for matching whole graphemes.
struct Folded {
  QString text;
  std::vector<qsizetype> bounds;         // grapheme starts in `text`, and its size
  QString folded;
  std::vector<qsizetype> folded_bounds;  // grapheme starts in `folded`, and its size

  explicit Folded(QString source) : text(std::move(source)), bounds(grapheme_bounds(text)) {
    // The fast path needs one bound per unit, which a CR LF pair breaks, so such text is folded
    // grapheme by grapheme.
    if (bounds.size() == static_cast<std::size_t>(text.size()) + 1 && is_ascii(text)) {
      // One unit per character: fold the whole text at once.
      folded = text.toLower();
      folded_bounds = bounds;
      return;
    }
    folded.reserve(text.size());
    folded_bounds.reserve(bounds.size());
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
      // Each grapheme's folded start is recorded before its folded form is appended, so
      // folded_bounds and bounds index the same graphemes.
      folded_bounds.push_back(folded.size());
      append_folded(QStringView(text).mid(bounds[i], bounds[i + 1] - bounds[i]), folded);
    }
    folded_bounds.push_back(folded.size());
  }
  qsizetype count() const { return static_cast<qsizetype>(bounds.size()) - 1; }
  // The grapheme index starting exactly at `offset` of `folded`, or none.
  std::optional<qsizetype> grapheme_at(qsizetype offset) const {
    auto found = std::lower_bound(folded_bounds.begin(), folded_bounds.end(), offset);
    // Only an exact bound counts; an offset inside a folded grapheme gives none.
    if (found == folded_bounds.end() || *found != offset) return std::nullopt;
    return found - folded_bounds.begin();
  }
  // The first whole-grapheme occurrence of `word` (already folded) at or after grapheme `from`:
  // [start, end) in graphemes.
  std::optional<std::pair<qsizetype, qsizetype>> find(const QString& word, qsizetype from) const {
    if (word.isEmpty()) return std::nullopt;
    qsizetype at = folded_bounds[static_cast<std::size_t>(from)];
    while ((at = folded.indexOf(word, at)) >= 0) {
      const auto start = grapheme_at(at);
      const auto end = grapheme_at(at + word.size());
      // A hit counts only if both ends land on grapheme bounds; otherwise the search moves one
      // unit on. A lone thumbs-up therefore does not match one followed by a skin-tone modifier,
      // because together they form one grapheme.
      if (start && end) return std::pair{*start, *end};
      ++at;
    }
    return std::nullopt;
  }
  QString slice(qsizetype start, qsizetype end) const {
    return text.mid(bounds[static_cast<std::size_t>(start)], bounds[static_cast<std::size_t>(end)] - bounds[static_cast<std::size_t>(start)]);
  }
};

QString fold(const QString& word) {
  const std::vector<qsizetype> bounds = grapheme_bounds(word);
  QString out;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    append_folded(QStringView(word).mid(bounds[i], bounds[i + 1] - bounds[i]), out);
  }
  return out;
}

// The pieces of `text` between whitespace graphemes, empty pieces dropped.
QStringList words_of(const QString& text) {
  QStringList words;
  const std::vector<qsizetype> bounds = grapheme_bounds(text);
  qsizetype start = 0;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    if (!is_white_space(text, bounds[i])) continue;
    if (bounds[i] > start) words.append(text.mid(start, bounds[i] - start));
    start = bounds[i + 1];
  }
  if (text.size() > start) words.append(text.mid(start));
  return words;
}

// `text` with every run of whitespace made one space and none at either end.
QString normalised(const QString& text) {
  QString out;
  out.reserve(text.size());
  // Pure ASCII is scanned unit by unit and other text grapheme by grapheme; either way, "  a \n b
  // " gives "a b".
  if (is_ascii(text)) {
    // Runs of non-whitespace copied whole.
    qsizetype at = 0;
    const qsizetype size = text.size();
    while (at < size) {
      while (at < size && is_white_space(text, at)) ++at;
      qsizetype end = at;
      while (end < size && !is_white_space(text, end)) ++end;
      if (end > at) {
        if (!out.isEmpty()) out.append(QLatin1Char(' '));
        out.append(QStringView(text).mid(at, end - at));
      }
      at = end;
    }
    return out;
  }
  const std::vector<qsizetype> bounds = grapheme_bounds(text);
  bool pending_space = false;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    if (is_white_space(text, bounds[i])) {
      // A space is owed only after some output and is written only before the next kept grapheme,
      // so no space leads or trails.
      pending_space = !out.isEmpty();
      continue;
    }
    if (pending_space) out.append(QLatin1Char(' '));
    pending_space = false;
    out.append(QStringView(text).mid(bounds[i], bounds[i + 1] - bounds[i]));
  }
  return out;
}

struct Window {
  qsizetype start, end;
};

// Tool output that an agent recorded as JSON text (a Codex command's {"output": …, "metadata":
// …}) reads as its strings, so that no escape or key of the JSON is shown. Longer lines are left
// as they are: a row's excerpt must stay cheap.
constexpr qsizetype kMaxJsonLine = 64 * 1024;

// Collects string values depth-first in document order; object keys, numbers, booleans and null
// add nothing.
void append_strings(const boost::json::value& value, QStringList& out) {
  if (const auto* text = value.if_string()) {
    out.append(QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())));
  } else if (const auto* object = value.if_object()) {
    for (const auto& member : *object) append_strings(member.value(), out);
  } else if (const auto* array = value.if_array()) {
    for (const auto& element : *array) append_strings(element, out);
  }
}

QString readable(const QString& text) {
  // Text with neither bracket cannot hold a JSON line and is returned at once.
  if (!text.contains(QLatin1Char('{')) && !text.contains(QLatin1Char('['))) return text;
  QStringList lines = text.split(QLatin1Char('\n'));
  bool changed = false;
  for (QString& line : lines) {
    const QString trimmed = line.trimmed();
    // The limit counts UTF-16 units of the trimmed line. Longer lines, and lines that do not open
    // with a bracket, are kept verbatim, as is any line that fails to parse.
    if (trimmed.size() > kMaxJsonLine || !(trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('[')))) {
      continue;
    }
    const QByteArray bytes = trimmed.toUtf8();
    boost::system::error_code error;
    const boost::json::value value = boost::json::parse(std::string_view(bytes.data(), bytes.size()), error);
    if (error) continue;
    QStringList strings;
    append_strings(value, strings);
    // For example, {"output":"ok","metadata":{"exit_code":0}} becomes "ok"; a value holding
    // several strings becomes several lines.
    line = strings.join(QLatin1Char('\n'));
    changed = true;
  }
  return changed ? lines.join(QLatin1Char('\n')) : text;
}

}  // namespace

QString search_result_excerpt(const QString& text, const QString& query) {
  const Folded n(normalised(readable(text)));
  // A text that is empty after flattening and collapsing has no excerpt.
  if (n.text.isEmpty()) return {};

  QStringList kept;
  for (const QString& word : words_of(query)) {
    const QString folded = fold(word);
    // Words are deduplicated after folding, so "Café" and "cafe" anchor only once.
    if (!kept.contains(folded)) kept.append(folded);
  }
  std::vector<std::pair<qsizetype, qsizetype>> anchors;
  for (const QString& word : kept) {
    if (auto found = n.find(word, 0)) anchors.push_back(*found);
  }
  // Anchors are ordered by position; the stable sort keeps query order for equal starts.
  std::stable_sort(anchors.begin(), anchors.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  if (anchors.empty()) {
    if (n.count() <= kFallback) return n.text;
    // Without a match, the text's first 140 graphemes are shown, with an ellipsis only when more
    // follow.
    return n.slice(0, kFallback) + kEllipsis;
  }
  std::vector<Window> windows;
  // Only the first three anchors by position open or widen windows.
  for (std::size_t i = 0; i < anchors.size() && i < 3; ++i) {
    const auto [anchor_start, anchor_end] = anchors[i];
    const Window next{std::max<qsizetype>(anchor_start - kBefore, 0), std::min(anchor_end + kAfter, n.count())};
    if (windows.empty()) {
      windows.push_back(next);
      continue;
    }
    Window& last = windows.back();
    // A new window opens only when the anchor lies past the last window and the two windows are
    // more than kMaxGap apart. With matches at [100, 105) and [200, 204) in 300 graphemes, the
    // windows are [76, 149) and [176, 248), 27 apart, giving two pieces.
    if (last.end < anchor_start && next.start - last.end > kMaxGap) windows.push_back(next);
    else last.end = std::max(last.end, next.end);
  }
  QStringList pieces;
  for (const Window& w : windows) {
    // An ellipsis marks each cut side of a piece, and pieces are joined by a spaced ellipsis.
    pieces.append((w.start > 0 ? kEllipsis : QString()) + n.slice(w.start, w.end) +
                  (w.end < n.count() ? kEllipsis : QString()));
  }
  return pieces.join(QStringLiteral(" \u2026 "));
}

std::vector<TextRange> highlighted_ranges(const QString& excerpt, const QString& query) {
  std::vector<TextRange> ranges;
  QStringList words = words_of(query);
  // Duplicates are removed as typed, before folding.
  words.removeDuplicates();
  if (words.isEmpty()) return ranges;
  const Folded e(excerpt);
  for (const QString& word : words) {
    const QString folded = fold(word);
    qsizetype from = 0;
    while (auto found = e.find(folded, from)) {
      const qsizetype start = e.bounds[static_cast<std::size_t>(found->first)];
      ranges.push_back({start, e.bounds[static_cast<std::size_t>(found->second)] - start});
      // Searching again from the end of each hit finds the non-overlapping occurrences. Ranges are
      // grouped by query word, not sorted, and hold offsets and lengths in UTF-16 units of the
      // excerpt.
      from = found->second;
    }
  }
  return ranges;
}

QString search_result_role(const QString& role) {
  if (role == QLatin1String("user")) return QStringLiteral("You");
  if (role == QLatin1String("assistant")) return QStringLiteral("Assistant");
  if (role == QLatin1String("tool")) return QStringLiteral("Tool result");
  return role;
}

std::optional<qint64> parse_internet_date_time(const QString& text) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM), digits ASCII only.
  const auto digits = [&](qsizetype at, qsizetype count) -> std::optional<int> {
    // Each field is a fixed count of ASCII digits at a fixed position; a text that is too short,
    // or any other character, fails.
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
      const char16_t c = text[i].unicode();
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    return value;
  };
  const auto is = [&](qsizetype at, char c) { return at < text.size() && text[at] == QLatin1Char(c); };
  const auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  const auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  if (!year || !month || !day || !hour || !minute || !second || !is(4, '-') || !is(7, '-') || !is(10, 'T') ||
      !is(13, ':') || !is(16, ':')) {
    return std::nullopt;
  }
  qsizetype at = 19;
  int millis = 0;
  if (is(at, '.')) {
    qsizetype end = ++at;
    while (end < text.size() && text[end] >= QLatin1Char('0') && text[end] <= QLatin1Char('9')) ++end;
    if (end == at) return std::nullopt;
    // The first three fraction digits, padded with zeros, give milliseconds: ".5" gives 500 and
    // ".123456" gives 123.
    const QString fraction = (text.mid(at, std::min<qsizetype>(end - at, 3)) + QStringLiteral("00")).left(3);
    millis = fraction.toInt();
    at = end;
  }
  int offset_seconds = 0;
  // The zone must end the text: either "Z", or a sign, two digits, ':' and two digits. For
  // example, "+05:30" gives (5 × 60 + 30) × 60 = 19800 seconds, negated for '-'.
  if (is(at, 'Z') && at + 1 == text.size()) {
    offset_seconds = 0;
  } else if ((is(at, '+') || is(at, '-')) && at + 6 == text.size() && is(at + 3, ':')) {
    const auto zone_hours = digits(at + 1, 2), zone_minutes = digits(at + 4, 2);
    if (!zone_hours || !zone_minutes || *zone_hours > 23 || *zone_minutes > 59) return std::nullopt;
    offset_seconds = (*zone_hours * 60 + *zone_minutes) * 60 * (is(at, '-') ? -1 : 1);
  } else {
    return std::nullopt;
  }
  const QDate date(*year, *month, *day);
  // A leap second reads as the last second of its minute.
  const QTime time(*hour, *minute, std::min(*second, 59), millis);
  // QDate and QTime reject impossible fields such as a month 13, and a stated second above 60
  // fails.
  if (!date.isValid() || !time.isValid() || *second > 60) return std::nullopt;
  return QDateTime(date, time, QTimeZone(offset_seconds)).toMSecsSinceEpoch();
}

QString search_result_date(const QString& timestamp) {
  const auto instant = parse_internet_date_time(timestamp);
  if (!instant) return timestamp;
  // One formatter per locale; the default time zone is the user's.
  thread_local QString cached_locale;
  thread_local std::unique_ptr<icu::DateFormat> formatter;
  const QString locale = QLocale().name();
  // The formatter is cached per thread and rebuilt only when the locale name changes, so a locale
  // whose build failed is not retried until the name changes.
  if (!formatter || locale != cached_locale) {
    UErrorCode status = U_ZERO_ERROR;
    // The "MMMd" skeleton lets ICU order the abbreviated month and the day for the locale.
    formatter.reset(icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(u"MMMd"),
                                                               icu::Locale(locale.toUtf8().constData()), status));
    if (U_FAILURE(status)) formatter.reset();
    cached_locale = locale;
  }
  // Without a formatter, the date falls back to an English "MMM d" in local time.
  if (!formatter) return QLocale(QLocale::English).toString(QDateTime::fromMSecsSinceEpoch(*instant), QStringLiteral("MMM d"));
  icu::UnicodeString out;
  formatter->format(static_cast<UDate>(*instant), out);
  // ICU's UnicodeString and QString both hold UTF-16, so the buffer is copied unit for unit.
  return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

}  // namespace norvane::ui
