#include "ui/shell/service_window.h"

#include <QCloseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/model/app_model.h"
#include "ui/views/style_root.h"

namespace norvane::ui {

ServiceWindow::ServiceWindow(AppModel& model, const QString& title, QSize size, Close close, const Builder& content)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           (close == Close::minimises ? Qt::WindowMinimizeButtonHint : Qt::WindowType(0))),
      model_(model),
      close_(close) {
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  auto* root = new AppStyleRoot(model_, content, this);
  content_ = root->content();
  content_->setMinimumSize(size);
  layout->addWidget(root);
  quit_ = new QShortcut(this);
  // Some platform themes bind no quit key; Ctrl+Q is the one this desktop family expects.
  QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Quit);
  if (!keys.contains(QKeySequence(Qt::CTRL | Qt::Key_Q))) keys.append(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit_->setKeys(keys);
  quit_->setContext(Qt::ApplicationShortcut);
  connect(quit_, &QShortcut::activated, this, [this] { model_.quit(); });
  const auto refresh = [this] { quit_->setEnabled(!model_.stopping()); };
  connect(&model_, &AppModel::snapshotChanged, this, refresh);
  refresh();
}

void ServiceWindow::present() {
  adjustSize();
  if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  show();
  raise();
  activateWindow();
}

void ServiceWindow::closeEvent(QCloseEvent* event) {
  // The panel window is the only way back to the panel when there is no tray.
  if (close_ == Close::minimises) {
    event->ignore();
    showMinimized();
    return;
  }
  QWidget::closeEvent(event);
}

}  // namespace norvane::ui
