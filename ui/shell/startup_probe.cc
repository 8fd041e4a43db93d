#include "ui/shell/startup_probe.h"

#include <QSaveFile>

namespace norvane::ui {

void StartupProbe::record(std::FILE* errors) {
  if (recorded_) return;
  recorded_ = true;
  // Written beside the target and moved over it, so a reader never sees half of it.
  QSaveFile file(destination_);
  const qint64 size = sizeof kStartupProbeText - 1;
  if (file.open(QIODevice::WriteOnly) && file.write(kStartupProbeText, size) == size && file.commit()) return;
  const QString message = QStringLiteral("Could not record tray startup: ") + file.errorString() + '\n';
  std::fputs(message.toLocal8Bit().constData(), errors);
  std::fflush(errors);
}

}  // namespace norvane::ui
