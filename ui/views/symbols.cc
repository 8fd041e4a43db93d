#include "ui/views/symbols.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include "ui/views/brand.h"

namespace norvane::ui::symbols {
namespace {
std::optional<QString> path_of(const QString& name) { return assets::url("symbols/" + name, QStringLiteral("svg")); }
}  // namespace

const QStringList& names() {
  static const QStringList all{
      QStringLiteral("archivebox"),
      QStringLiteral("arrow.triangle.branch"),
      QStringLiteral("bolt.fill"),
      QStringLiteral("bubble.left"),
      QStringLiteral("bubble.left.and.bubble.right"),
      QStringLiteral("checkmark"),
      QStringLiteral("checkmark.circle"),
      QStringLiteral("checkmark.circle.fill"),
      QStringLiteral("chevron.down"),
      QStringLiteral("chevron.left"),
      QStringLiteral("chevron.right"),
      QStringLiteral("cloud"),
      QStringLiteral("cloud.fill"),
      QStringLiteral("cpu"),
      QStringLiteral("doc.on.doc"),
      QStringLiteral("ellipsis.circle"),
      QStringLiteral("exclamationmark.circle"),
      QStringLiteral("exclamationmark.triangle"),
      QStringLiteral("exclamationmark.triangle.fill"),
      QStringLiteral("folder"),
      QStringLiteral("folder.badge.gearshape"),
      QStringLiteral("gearshape"),
      QStringLiteral("internaldrive"),
      QStringLiteral("internaldrive.badge.xmark"),
      QStringLiteral("magnifyingglass"),
      QStringLiteral("memorychip"),
      QStringLiteral("person.crop.circle"),
      QStringLiteral("person.crop.circle.fill"),
      QStringLiteral("power"),
      QStringLiteral("questionmark.circle"),
      QStringLiteral("shield.lefthalf.filled"),
      QStringLiteral("xmark"),
  };
  return all;
}

bool exists(const QString& name) { return path_of(name).has_value(); }

QIcon icon(const QString& name, int pixel_size, const QColor& color) {
  const auto path = path_of(name);
  if (!path) return {};
  QSvgRenderer renderer(*path);
  if (!renderer.isValid()) return {};
  const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  QImage image(QSize(pixel_size, pixel_size) * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(0, 0, pixel_size, pixel_size));
  // The drawings are black shapes; keep their coverage and take the asked colour.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(QRectF(0, 0, pixel_size, pixel_size), color);
  painter.end();
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace norvane::ui::symbols
