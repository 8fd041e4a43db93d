#include "ui/shell/login_item.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include "ui/model/app_model.h"

namespace norvane::ui {
namespace {

constexpr const char* kMarker = "X-Norvane-Service=true";
constexpr const char* kRegisteredKey = "loginItemRegistered";

QSettings user_defaults() { return QSettings(QStringLiteral("Norvane"), QStringLiteral("norvane-ui")); }

// Creates the missing folders of `dir` private to the user.
bool make_private_dirs(const QString& dir) {
  if (QFileInfo::exists(dir)) return true;
  const QString parent = QFileInfo(dir).path();
  if (parent != dir && !make_private_dirs(parent)) return false;
  if (!QDir().mkdir(dir)) return false;
  return QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace

std::optional<QString> desktop_exec_argument(const QString& path) {
  if (path.contains('\n') || path.contains('\r')) return std::nullopt;
  QString quoted = QStringLiteral("\"");
  for (QChar c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  quoted.replace('%', QStringLiteral("%%"));
  // The string rule is applied before the quoting rule when the entry is read.
  quoted.replace('\\', QStringLiteral("\\\\"));
  return quoted;
}

std::optional<QString> desktop_entry(const QString& program) {
  const auto exec = desktop_exec_argument(program);
  if (!exec) return std::nullopt;
  return QStringLiteral("[Desktop Entry]\nType=Application\nName=Norvane\n"
                        "Comment=Keeps the history of your coding agents' chats\nExec=") +
         *exec + QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n") + QString::fromLatin1(kMarker) +
         '\n';
}

LoginItem::LoginItem(QString entry_path, QString service_program)
    : entry_path_(std::move(entry_path)), service_program_(std::move(service_program)) {}

LoginItem LoginItem::for_this_program() {
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return LoginItem(config + QStringLiteral("/autostart/norvane.desktop"),
                   QCoreApplication::applicationDirPath() + QStringLiteral("/norvane-macos"));
}

LoginItem::Status LoginItem::status() const {
  const QFileInfo program(service_program_);
  if (!program.isFile() || !program.isExecutable()) return Status::not_found;
  QFile entry(entry_path_);
  if (!entry.exists()) return Status::not_registered;
  if (!entry.open(QIODevice::ReadOnly)) return Status::other;
  const QList<QByteArray> lines = entry.readAll().split('\n');
  bool ours = false;
  bool disabled = false;
  for (const QByteArray& raw : lines) {
    const QByteArray line = raw.trimmed();
    if (line == kMarker) ours = true;
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") disabled = true;
  }
  if (!ours) return Status::other;
  return disabled ? Status::requires_approval : Status::enabled;
}

std::optional<std::string> LoginItem::register_entry() const {
  const auto text = desktop_entry(service_program_);
  if (!text) return "The program's path cannot be written into a startup entry.";
  if (!make_private_dirs(QFileInfo(entry_path_).path())) return "Could not create the startup applications folder.";
  QSaveFile file(entry_path_);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString().toStdString();
  file.write(text->toUtf8());
  if (!file.commit()) return file.errorString().toStdString();
  return std::nullopt;
}

LoginItemRegistration::LoginItemRegistration(AppModel& model, LoginItem item) : model_(model), item_(std::move(item)) {}

void LoginItemRegistration::request() {
  if (model_.lifecycle() != Lifecycle::regular) {
    register_when_ready_ = true;
    return;
  }
  register_when_ready_ = false;
  QSettings settings = user_defaults();
  if (settings.value(kRegisteredKey, false).toBool()) return;
  auto remember = [&settings] {
    settings.setValue(kRegisteredKey, true);
    // The service may end this process soon after; the flag must already be on disk.
    settings.sync();
  };
  switch (item_.status()) {
    case LoginItem::Status::enabled:
    case LoginItem::Status::requires_approval: remember(); break;
    case LoginItem::Status::not_registered:
      if (auto error = item_.register_entry()) {
        model_.show_toast(NotificationKind::login_item_registration_failed(*error));
      } else {
        remember();
      }
      break;
    case LoginItem::Status::not_found:
      model_.show_toast(NotificationKind::login_item_registration_failed(std::nullopt));
      break;
    case LoginItem::Status::other: model_.show_toast(NotificationKind::login_item_check_failed(std::nullopt)); break;
  }
}

void LoginItemRegistration::snapshot_applied() {
  if (register_when_ready_ && model_.lifecycle() == Lifecycle::regular) request();
}

}  // namespace norvane::ui
