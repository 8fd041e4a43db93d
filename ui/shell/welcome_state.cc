#include "ui/shell/welcome_state.h"

#include <QSettings>

namespace norvane::ui {

bool claim_installed_app() {
  QSettings settings(QStringLiteral("Norvane"), QStringLiteral("norvane-ui"));
  const QString key = QStringLiteral("welcomeShownV1");
  if (settings.value(key, false).toBool()) return false;
  settings.setValue(key, true);
  // The service kills the interface shortly after closing its input; nothing may wait in memory.
  settings.sync();
  return true;
}

}  // namespace norvane::ui
