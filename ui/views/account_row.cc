#include "ui/views/account_row.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/model/app_model.h"
#include "ui/views/accessible_text.h"
#include "ui/views/lifecycle_gate.h"
#include "ui/views/symbols.h"
#include "ui/views/symbol_view.h"
#include "ui/views/view_kit.h"

namespace norvane::ui {

namespace {

constexpr int kPictureWidth = 28;
constexpr int kSpacing = 10;

// The error the account line carries when the account task's sign-in or sign-out failed.
std::optional<std::string> account_failure(const AppSnapshot& snapshot) {
  const auto& line = snapshot.account_status;
  if (!line || (line->kind() != StatusKind::app_error && line->kind() != StatusKind::sign_out_failed)) return std::nullopt;
  return line->diagnostic();
}

}  // namespace

AccountConnectionRow::AccountConnectionRow(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* row = new QHBoxLayout;
  column->addLayout(row);
  row->setContentsMargins(0, 10, 0, 10);
  row->setSpacing(kSpacing);
  auto* picture = new SymbolView(QStringLiteral("person.crop.circle"), 22, Tone::secondary, this);
  picture->setFixedWidth(kPictureWidth);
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
  // Under the texts, wrapped: the error names its cause and may be long.
  failure_ = kit::label(QString(), 11, QFont::Normal, Tone::secondary, this);
  failure_->setWordWrap(true);
  failure_->setContentsMargins(kPictureWidth + kSpacing, 0, 0, 10);
  column->addWidget(failure_);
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
  set_accessible_name(spinner_, action_title);
  const bool button = activity != Activity::signing_in && activity != Activity::signing_out;
  action_->setVisible(button);
  action_->setText(action_title);
  action_->setEnabled(model_.lifecycle() == Lifecycle::regular);
  const auto failure = account_failure(snapshot);
  failure_->setVisible(failure.has_value() && button);
  failure_->setText(QString::fromStdString(failure.value_or(std::string())));
}

}  // namespace norvane::ui
