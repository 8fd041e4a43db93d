#include "ui/views/quit_button.h"

#include <QEvent>

#include "ui/model/app_model.h"
#include "ui/views/symbols.h"

namespace norvane::ui {

QuitButton::QuitButton(AppModel& model, QWidget* parent) : QToolButton(parent), model_(model) {
  setAutoRaise(true);
  setFixedSize(28, 28);
  setIconSize(QSize(13, 13));
  setToolTip(QStringLiteral("Quit Norvane"));
  setAccessibleName(QStringLiteral("Quit Norvane"));
  setFocusPolicy(Qt::TabFocus);
  connect(this, &QToolButton::clicked, this, [this] { model_.quit(); });
  connect(&model_, &AppModel::snapshotChanged, this, &QuitButton::refresh);
  refresh();
}

void QuitButton::refresh() {
  setEnabled(!model_.stopping());
  setIcon(symbols::icon(QStringLiteral("power"), 13, palette().color(QPalette::PlaceholderText)));
}

void QuitButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) refresh();
  QToolButton::changeEvent(event);
}

}  // namespace norvane::ui
