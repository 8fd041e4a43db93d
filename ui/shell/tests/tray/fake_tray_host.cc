#include "ui/shell/tests/tray/fake_tray_host.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QtEndian>

#include <vector>

namespace norvane::ui::testing {
namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kConnectionName = QStringLiteral("norvane-fake-tray-host");

struct Pixmap {
  int width = 0;
  int height = 0;
  QByteArray pixels;
};

// Reads an array of (width, height, ARGB32 bytes) structures, the tray's form of an image.
std::vector<Pixmap> read_pixmaps(const QDBusArgument& argument) {
  std::vector<Pixmap> pixmaps;
  argument.beginArray();
  while (!argument.atEnd()) {
    Pixmap pixmap;
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.pixels;
    argument.endStructure();
    pixmaps.push_back(std::move(pixmap));
  }
  argument.endArray();
  return pixmaps;
}

}  // namespace

FakeTrayHost::FakeTrayHost(const QString& bus_address)
    : connection_(QDBusConnection::connectToBus(bus_address, kConnectionName)) {
  registered_ = connection_.isConnected() &&
                connection_.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                               QDBusConnection::ExportAllProperties) &&
                connection_.registerService(kWatcher);
}

FakeTrayHost::~FakeTrayHost() {
  connection_.unregisterService(kWatcher);
  connection_.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
  QDBusConnection::disconnectFromBus(kConnectionName);
}

void FakeTrayHost::RegisterStatusNotifierItem(const QString& service) {
  // Items name either their bus name or, like Qt's, nothing more than it.
  const QString name = service.startsWith('/') ? message().service() : service;
  items_.append(name);
  emit StatusNotifierItemRegistered(name);
}

void FakeTrayHost::RegisterStatusNotifierHost(const QString&) {}

std::optional<QString> FakeTrayHost::item_of(quint32 pid) {
  for (const QString& item : items_) {
    const auto owner = connection_.interface()->servicePid(item);
    if (owner.isValid() && owner.value() == pid) return item;
  }
  return std::nullopt;
}

std::optional<QVariant> FakeTrayHost::item_property(const QString& item, const QString& name) {
  QDBusMessage get = QDBusMessage::createMethodCall(item, kItemPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << kItemInterface << name;
  const QDBusMessage reply = connection_.call(get, QDBus::Block, 5'000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  return reply.arguments().first().value<QDBusVariant>().variant();
}

std::optional<QString> FakeTrayHost::title(const QString& item) {
  const auto value = item_property(item, QStringLiteral("Title"));
  if (!value) return std::nullopt;
  return value->toString();
}

std::optional<QString> FakeTrayHost::tooltip(const QString& item) {
  // (icon name, images, title, text): the item's tooltip is its title.
  const auto value = item_property(item, QStringLiteral("ToolTip"));
  if (!value || !value->canConvert<QDBusArgument>()) return std::nullopt;
  const QDBusArgument argument = value->value<QDBusArgument>();
  QString icon, title, text;
  argument.beginStructure();
  argument >> icon;
  (void)read_pixmaps(argument);
  argument >> title >> text;
  argument.endStructure();
  return title;
}

std::optional<QImage> FakeTrayHost::icon(const QString& item) {
  const auto value = item_property(item, QStringLiteral("IconPixmap"));
  if (!value || !value->canConvert<QDBusArgument>()) return std::nullopt;
  const QDBusArgument argument = value->value<QDBusArgument>();
  std::optional<QImage> largest;
  for (const auto& [width, height, pixels] : read_pixmaps(argument)) {
    if (width <= 0 || height <= 0 || pixels.size() != qsizetype(width) * height * 4) continue;
    if (largest && largest->width() >= width) continue;
    // ARGB32 in network byte order.
    QImage image(width, height, QImage::Format_ARGB32);
    const auto* words = reinterpret_cast<const quint32*>(pixels.constData());
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) image.setPixel(x, y, qFromBigEndian(words[y * width + x]));
    }
    largest = image;
  }
  return largest;
}

bool FakeTrayHost::activate(const QString& item) {
  QDBusMessage click = QDBusMessage::createMethodCall(item, kItemPath, kItemInterface, QStringLiteral("Activate"));
  click << 0 << 0;
  return connection_.call(click, QDBus::Block, 5'000).type() == QDBusMessage::ReplyMessage;
}

}  // namespace norvane::ui::testing
