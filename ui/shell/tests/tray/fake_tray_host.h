#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <optional>

// A tray host of our own on a private session bus: it owns the StatusNotifierWatcher name, says
// a host is present, records the items that register, and reads and clicks an item as a panel
// of the desktop would.
namespace norvane::ui::testing {

class FakeTrayHost : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ host_registered)
  Q_PROPERTY(int ProtocolVersion READ protocol_version)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

 public:
  explicit FakeTrayHost(const QString& bus_address);
  ~FakeTrayHost() override;

  bool registered() const { return registered_; }
  bool host_registered() const { return true; }
  int protocol_version() const { return 0; }
  QStringList items() const { return items_; }

  // The bus name of the item that process `pid` registered, once it has.
  std::optional<QString> item_of(quint32 pid);
  std::optional<QString> title(const QString& item);
  std::optional<QString> tooltip(const QString& item);
  // The largest image the item offers.
  std::optional<QImage> icon(const QString& item);
  // A primary click on the item, as the host reports it.
  bool activate(const QString& item);

 public slots:
  void RegisterStatusNotifierItem(const QString& service);
  void RegisterStatusNotifierHost(const QString& service);

 signals:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierHostRegistered();

 private:
  std::optional<QVariant> item_property(const QString& item, const QString& name);

  QDBusConnection connection_;
  bool registered_ = false;
  QStringList items_;
};

}  // namespace norvane::ui::testing
