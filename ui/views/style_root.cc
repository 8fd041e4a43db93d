#include "ui/views/style_root.h"

#include <QApplication>
#include <QEvent>
#include <QVBoxLayout>

#include "ui/model/app_model.h"
#include "ui/views/brand.h"
#include "ui/views/focus_ring.h"

namespace norvane::ui {

AppStyleRoot::AppStyleRoot(AppModel& model, const Builder& content, QWidget* parent)
    : QWidget(parent), model_(model) {
  install_focus_ring();
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  content_ = content(this);
  layout->addWidget(content_);
  for (auto signal : {&AppModel::snapshotChanged, &AppModel::pageChanged, &AppModel::selectionChanged,
                      &AppModel::searchChanged, &AppModel::cleanupChanged}) {
    connect(&model_, signal, this, &AppStyleRoot::refresh);
  }
  refresh();
}

void AppStyleRoot::refresh() {
  QFont font = QApplication::font();
  font.setPixelSize(model_.fields().large_text ? 16 : 13);
  if (font != this->font()) setFont(font);

  const Scheme scheme = current_scheme();
  QPalette palette = QApplication::palette();
  palette.setColor(QPalette::Window, brand::canvas(scheme));
  palette.setColor(QPalette::Highlight, brand::clay());
  if (palette != this->palette()) setPalette(palette);
}

bool AppStyleRoot::event(QEvent* event) {
  if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ApplicationFontChange) refresh();
  return QWidget::event(event);
}

}  // namespace norvane::ui
