#include "ui/shell/service_window.h"

#include <QCloseEvent>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "ui/model/app_model.h"
#include "ui/views/style_root.h"

namespace norvane::ui {

QWidget* fill_service_window(QWidget& window, AppModel& model, QSize size,
                             const std::function<QWidget*(QWidget* parent)>& content) {
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  auto* root = new AppStyleRoot(model, content, &window);
  QWidget* view = root->content();
  view->setMinimumSize(size);
  layout->addWidget(root);
  auto* quit = new QShortcut(&window);
  // Some platform themes bind no quit key; Ctrl+Q is the one this desktop family expects.
  QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Quit);
  if (!keys.contains(QKeySequence(Qt::CTRL | Qt::Key_Q))) keys.append(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit->setKeys(keys);
  quit->setContext(Qt::ApplicationShortcut);
  QObject::connect(quit, &QShortcut::activated, &window, [&model] { model.quit(); });
  const auto refresh = [quit, &model] { quit->setEnabled(!model.stopping()); };
  QObject::connect(&model, &AppModel::snapshotChanged, quit, refresh);
  refresh();
  return view;
}

ServiceWindow::ServiceWindow(AppModel& model, const QString& title, QSize size, Close close, const Builder& content)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           (close == Close::minimises ? Qt::WindowMinimizeButtonHint : Qt::WindowType(0))),
      close_(close) {
  setWindowTitle(title);
  content_ = fill_service_window(*this, model, size, content);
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
