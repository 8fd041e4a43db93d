#include "ui/views/copy_value_button.h"

#include <QClipboard>
#include <QGuiApplication>

#include "ui/model/app_model.h"
#include "ui/views/accessible_text.h"

namespace norvane::ui {
namespace {

CopySubject subject_of(const QString& name) {
  if (name == QLatin1String("Branch")) return CopySubject::branch;
  if (name == QLatin1String("Commit")) return CopySubject::commit;
  if (name == QLatin1String("Chat ID")) return CopySubject::chat_id;
  if (name == QLatin1String("Error")) return CopySubject::error;
  return CopySubject::project;
}

}  // namespace

CopyValueButton::CopyValueButton(AppModel& model, const QString& name, QWidget* parent)
    : QToolButton(parent), model_(model), name_(name) {
  setAutoRaise(true);
  const QString tip = QStringLiteral("Copy ") + name.toLower();
  setToolTip(tip);
  setAccessibleName(tip);
  connect(this, &QToolButton::clicked, this, &CopyValueButton::copy);
}

void copy_value(AppModel& model, const QString& name, const QString& value) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(value);
  model.show_toast(NotificationKind::copied(subject_of(name)));
}

void CopyValueButton::set_value(const QString& value) {
  value_ = value;
  // The error has its own box on the page; the button would only read it again.
  if (subject_of(name_) != CopySubject::error) set_accessible_description(this, value);
}

void CopyValueButton::copy() { copy_value(model_, name_, value_); }

}  // namespace norvane::ui
