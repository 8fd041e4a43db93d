#include "ui/records/formatting.h"

#include <QLocale>
#include <QString>
#include <array>
#include <cmath>

namespace norvane::ui {

std::string format_count(std::int64_t value) { return QLocale().toString(static_cast<qlonglong>(value)).toStdString(); }

std::string format_bytes(std::uint64_t bytes, ByteStyle style) {
  QLocale locale;
  if (bytes == 0) return "Zero KB";
  if (bytes == 1) return "1 byte";
  const double base = style == ByteStyle::file ? 1000.0 : 1024.0;
  if (static_cast<double>(bytes) < base) return locale.toString(static_cast<qulonglong>(bytes)).toStdString() + " bytes";
  // Kilobytes without a fraction, megabytes with one digit, larger units with two.
  static constexpr std::array<const char*, 6> kUnits{"KB", "MB", "GB", "TB", "PB", "EB"};
  static constexpr std::array<int, 6> kDigits{0, 1, 2, 2, 2, 2};
  double value = static_cast<double>(bytes) / base;
  std::size_t unit = 0;
  while (unit + 1 < kUnits.size()) {
    // A value that rounds up to the next unit is shown in that unit ("1 MB", not "1,000 KB").
    double scale = kDigits[unit] == 0 ? 1.0 : kDigits[unit] == 1 ? 10.0 : 100.0;
    if (std::round(value * scale) / scale < base) break;
    value /= base;
    ++unit;
  }
  QString number = locale.toString(value, 'f', kDigits[unit]);
  // Trailing zeros of the fraction are dropped: "1 MB", "1.5 MB".
  if (kDigits[unit] > 0) {
    while (number.endsWith(QLatin1Char('0'))) number.chop(1);
    if (number.endsWith(locale.decimalPoint())) number.chop(locale.decimalPoint().size());
  }
  return number.toStdString() + " " + kUnits[unit];
}

}  // namespace norvane::ui
