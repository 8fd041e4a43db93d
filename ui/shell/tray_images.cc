#include "ui/shell/tray_images.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace norvane::ui::tray {
namespace {

// The sizes a host picks from: the common tray size and its double for dense screens.
constexpr int kSizes[] = {22, 44};

[[noreturn]] void missing(const QString& name) {
  std::fputs(("Missing required " + name + ".png\n").toUtf8().constData(), stderr);
  std::abort();
}

template <std::size_t N, typename Name>
std::array<QByteArray, N> load_all(Name name_of) {
  std::array<QByteArray, N> images;
  for (std::size_t i = 0; i < N; ++i) images[i] = load(name_of(i));
  return images;
}

const std::array<QByteArray, kStillCount>& stills() {
  static const auto images = load_all<kStillCount>(
      [](std::size_t i) {
        const std::string_view name = image_name(static_cast<Still>(i));
        return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
      });
  return images;
}

const std::array<QByteArray, kFrameCount>& frames() {
  static const auto images =
      load_all<kFrameCount>([](std::size_t i) { return QString::fromStdString(frame_name(static_cast<int>(i))); });
  return images;
}

QIcon render(const QByteArray& drawing, Scheme scheme) {
  QSvgRenderer renderer(drawing);
  QIcon icon;
  for (const int size : kSizes) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    // The drawing gives the shape; the appearance gives the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), brand::tone(Tone::primary, scheme));
    painter.end();
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

// Rendered once per image and appearance; the animation asks for the same few icons over and over.
const QIcon& cached(const QByteArray& drawing, int key, Scheme scheme) {
  static std::map<std::pair<int, Scheme>, QIcon> icons;
  auto [it, inserted] = icons.try_emplace({key, scheme});
  if (inserted) it->second = render(drawing, scheme);
  return it->second;
}

}  // namespace

QByteArray load(const QString& name) {
  const auto path = assets::url(QStringLiteral("tray/") + name, QStringLiteral("svg"));
  if (!path) missing(name);
  QFile file(*path);
  if (!file.open(QIODevice::ReadOnly)) missing(name);
  QByteArray drawing = file.readAll();
  if (!QSvgRenderer(drawing).isValid()) missing(name);
  return drawing;
}

QIcon still_icon(Still still, Scheme scheme) {
  const auto index = static_cast<std::size_t>(still);
  return cached(stills()[index], static_cast<int>(index), scheme);
}

QIcon frame_icon(int index, Scheme scheme) {
  const auto slot = static_cast<std::size_t>(index % kFrameCount);
  return cached(frames()[slot], kStillCount + static_cast<int>(slot), scheme);
}

}  // namespace norvane::ui::tray
