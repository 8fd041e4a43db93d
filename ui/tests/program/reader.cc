// A screen reader for the end-to-end tests: walks one application's accessibility tree over and
// over without pause, from its own process, as a reader's flat review or an inspector does. Each
// object is asked for its state and name, then for its number of children, then for each child by
// index, every question a request of its own, so the application may change between them.
//   e2e-reader A11Y_BUS_ADDRESS SERVICE
// Writes one line to descriptor 3 after its first whole walk; ends with status 0 when the
// application leaves the bus, 1 when it cannot reach the bus at all.
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace {

class Reader {
 public:
  Reader(QDBusConnection bus, QString service) : bus_(std::move(bus)), service_(std::move(service)) {}

  bool application_present() { return bus_.interface()->isServiceRegistered(service_).value(); }

  void walk() { visit(QStringLiteral("/org/a11y/atspi/accessible/root"), 0); }

 private:
  QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& args = {}) {
    auto message = QDBusMessage::createMethodCall(service_, path, interface, method);
    message.setArguments(args);
    return bus_.call(message, QDBus::Block, 5000);
  }
  QVariant property(const QString& path, const char* name) {
    auto reply = call(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                      {QStringLiteral("org.a11y.atspi.Accessible"), QString::fromLatin1(name)});
    return reply.arguments().value(0).value<QDBusVariant>().variant();
  }
  void visit(const QString& path, int depth) {
    if (depth > 40) return;
    if (depth > 1) {
      auto state = call(path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
      if (state.type() != QDBusMessage::ReplyMessage) return;
      QList<uint> bits;
      state.arguments().value(0).value<QDBusArgument>() >> bits;
      constexpr uint kShowing = 1u << 25;
      if (bits.isEmpty() || (bits[0] & kShowing) == 0) return;
    }
    (void)property(path, "Name");
    const int count = property(path, "ChildCount").toInt();
    for (int index = 0; index < count; ++index) {
      auto reply = call(path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildAtIndex"), {index});
      if (reply.type() != QDBusMessage::ReplyMessage) continue;
      const QDBusArgument child = reply.arguments().value(0).value<QDBusArgument>();
      QString service;
      QDBusObjectPath child_path;
      child.beginStructure();
      child >> service >> child_path;
      child.endStructure();
      // A child that is gone is named by the null path.
      if (child_path.path() != QLatin1String("/org/a11y/atspi/null")) visit(child_path.path(), depth + 1);
    }
  }

  QDBusConnection bus_;
  QString service_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  QCoreApplication application(argc, argv);
  auto bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("a11y"));
  if (!bus.isConnected()) return 1;
  Reader reader(bus, QString::fromLocal8Bit(argv[2]));
  bool reported = false;
  while (reader.application_present()) {
    reader.walk();
    if (!reported) {
      reported = true;
      (void)::write(3, "walked\n", 7);
      ::close(3);
    }
  }
  return 0;
}
