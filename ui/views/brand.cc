#include "ui/views/brand.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>

namespace norvane::ui {
namespace {

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

QString& assets_root() {
  static QString root = QStringLiteral(":");
  return root;
}

[[noreturn]] void missing_badge() {
  std::fputs("Missing required NorvaneIcon.png\n", stderr);
  std::abort();
}

}  // namespace

Scheme current_scheme() {
  return QApplication::palette().color(QPalette::Window).lightness() < 128 ? Scheme::dark : Scheme::light;
}

namespace brand {
QColor clay() {
  static const QColor value = rgb(0.608, 0.306, 0.196);
  return value;
}
QColor persimmon() { return clay(); }
QColor ink() {
  static const QColor value = rgb(0.18, 0.145, 0.12);
  return value;
}
QColor cream() {
  static const QColor value = rgb(0.975, 0.949, 0.902);
  return value;
}
QColor canvas(Scheme scheme) {
  return scheme == Scheme::dark ? rgb(0.078, 0.063, 0.054) : rgb(0.969, 0.943, 0.894);
}
QColor surface(Scheme scheme) {
  return scheme == Scheme::dark ? rgb(0.116, 0.091, 0.077) : rgb(0.95, 0.917, 0.858);
}
QColor header(Scheme scheme) { return scheme == Scheme::dark ? rgb(0.1, 0.078, 0.066) : cream(); }
QColor header_text(Scheme scheme) { return scheme == Scheme::dark ? cream() : ink(); }
QColor status_fill(Scheme scheme) {
  if (scheme == Scheme::dark) return QColor::fromRgbF(1, 1, 1, 0.055f);
  return rgb(0.924, 0.884, 0.815);
}
QColor tone(Tone tone, Scheme scheme) {
  static constexpr float kOpacity[] = {0.85f, 0.5f, 0.26f, 0.1f};
  const float base = scheme == Scheme::dark ? 1.0f : 0.0f;
  return QColor::fromRgbF(base, base, base, kOpacity[static_cast<int>(tone)]);
}
}  // namespace brand

namespace assets {
void set_root(const QString& root) { assets_root() = root; }

std::optional<QString> url(const QString& name, const QString& extension) {
  const QString file = name + '.' + extension;
  for (const QString& path : {assets_root() + '/' + file, assets_root() + "/assets/" + file}) {
    if (QFile::exists(path)) return path;
  }
  return std::nullopt;
}
}  // namespace assets

VellicaneBadge::VellicaneBadge(QWidget* parent) : QWidget(parent) {}

void VellicaneBadge::paintEvent(QPaintEvent*) {
  // Read afresh each time: the file is tiny and the badge is drawn in two places only.
  const auto path = assets::url(QStringLiteral("NorvaneIcon"), QStringLiteral("svg"));
  if (!path) missing_badge();
  QSvgRenderer renderer(*path);
  if (!renderer.isValid()) missing_badge();
  const int side = std::min(width(), height());
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side));
}

}  // namespace norvane::ui
