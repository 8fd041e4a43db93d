#include "ui/views/account_row.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/model/app_model.h"
#include "ui/views/lifecycle_gate.h"
#include "ui/views/symbols.h"
#include "ui/views/symbol_view.h"
#include "ui/views/view_kit.h"

namespace norvane::ui {

AccountConnectionRow::AccountConnectionRow(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 10, 0, 10);
  row->setSpacing(10);
  auto* picture = new SymbolView(QStringLiteral("person.crop.circle"), 22, Tone::secondary, this);
  picture->setFixedWidth(28);
  row->addWidget(picture);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = kit::label(QString(), 13, QFont::Medium, Tone::primary, this);
  detail_ = kit::label(QString(), 11, QFont::Normal, Tone::secondary, this);
  texts->addWidget(title_);
  texts->addWidget(detail_);
  row->addLayout(texts);
  row->addStretch(1);

  reopen_ = new QToolButton(this);
  reopen_->setAutoRaise(true);
  reopen_->setIcon(symbols::icon(QStringLiteral("chevron.right"), 12, kit::foreground(Tone::tertiary)));
  reopen_->setToolTip(QStringLiteral("Open sign-in in your browser"));
  reopen_->setAccessibleName(QStringLiteral("Open sign-in in your browser"));
  connect(reopen_, &QToolButton::clicked, this, [this] { model_.reopen_login(); });
  spinner_ = new Spinner(this);
  action_ = kit::small_button(QString(), this);
  connect(action_, &QPushButton::clicked, this, [this] {
    if (model_.state().account()) model_.logout();
    else model_.login();
  });
  row->addWidget(reopen_);
  row->addWidget(spinner_);
  row->addWidget(action_);
  connect(&model_, &AppModel::snapshotChanged, this, &AccountConnectionRow::refresh);
  refresh();
}

void AccountConnectionRow::refresh() {
  const AppSnapshot& snapshot = model_.state();
  const Activity activity = snapshot.activity();
  const auto account = snapshot.account();
  if (account) title_->setText(QString::fromStdString(*account));
  else title_->setText(activity == Activity::signing_in ? QStringLiteral("Waiting for sign-in")
                                                        : QStringLiteral("No account connected"));
  detail_->setText(QString::fromStdString(model_.account_detail()));
  const QString action_title = QString::fromStdString(model_.account_action_title());
  reopen_->setVisible(activity == Activity::signing_in);
  spinner_->setVisible(activity == Activity::signing_out);
  spinner_->setAccessibleName(action_title);
  const bool button = activity != Activity::signing_in && activity != Activity::signing_out;
  action_->setVisible(button);
  action_->setText(action_title);
  action_->setEnabled(model_.lifecycle() == Lifecycle::regular);
}

}  // namespace norvane::ui
