#pragma once

#include <QString>
#include <optional>
#include <string>

namespace norvane::ui {

class AppModel;

// Starting Norvane at log-in, as an XDG autostart entry that runs the service program (the
// service starts this interface itself). An entry the user disabled or wrote is never touched.
class LoginItem {
 public:
  enum class Status { enabled, requires_approval, not_registered, not_found, other };

  LoginItem(QString entry_path, QString service_program);
  // $XDG_CONFIG_HOME/autostart/norvane.desktop, starting norvane-macos beside this program.
  static LoginItem for_this_program();

  Status status() const;
  // Writes the entry atomically; the error text on failure.
  std::optional<std::string> register_entry() const;
  const QString& entry_path() const { return entry_path_; }

 private:
  QString entry_path_;
  QString service_program_;
};

// The program path as one Exec argument: quoted, with `"`, `` ` ``, `$` and `\` escaped, `%`
// doubled and the string-level escaping applied; none for a path with a line break, which no
// entry can hold.
std::optional<QString> desktop_exec_argument(const QString& path);
// The whole entry for `program`.
std::optional<QString> desktop_entry(const QString& program);

// Registers the login item once the service is ready, once per process and, after a success,
// never again for this user ("loginItemRegistered"). Failures reach the user as notifications.
class LoginItemRegistration {
 public:
  LoginItemRegistration(AppModel& model, LoginItem item);
  // Asked for at start with --register-login; waits for the regular lifecycle.
  void request();
  // Called after every snapshot.
  void snapshot_applied();

 private:
  AppModel& model_;
  LoginItem item_;
  bool register_when_ready_ = false;
};

}  // namespace norvane::ui
