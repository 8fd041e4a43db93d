#include "ui/views/page_query.h"

#include <QLocale>
#include <QString>
#include <algorithm>

namespace norvane::ui {

bool is_search(const std::string& query) { return !QString::fromStdString(query).trimmed().isEmpty(); }

std::int64_t shown_page_size(const PageState& page) { return std::max<std::int64_t>(page.size, 1); }

QString counted(std::int64_t count, const QString& one, const QString& many) {
  return QLocale().toString(static_cast<qlonglong>(count)) + QLatin1Char(' ') + (count == 1 ? one : many);
}

QString search_summary(const PageState& page, std::size_t shown) {
  const auto listed = static_cast<std::int64_t>(shown);
  // A page still loading carries no count of its own; the hits kept from before are what shows.
  const std::int64_t total = !page.loading && page.total_hits ? std::max(*page.total_hits, listed)
                                                               : std::max(page.total, listed);
  QString text = counted(total, QStringLiteral("result"), QStringLiteral("results"));
  if (total > listed && listed > 0) text += QStringLiteral(", ") + QLocale().toString(static_cast<qlonglong>(listed)) + QStringLiteral(" shown");
  return text;
}

}  // namespace norvane::ui
