#include "ui/views/lifecycle_gate.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "ui/model/app_model.h"
#include "ui/views/accessible_text.h"
#include "ui/views/brand.h"
#include "ui/views/view_kit.h"
#include "ui/views/plain_label.h"
#include "ui/views/quit_button.h"

namespace norvane::ui {
namespace {

QFont sized(int pixels, bool semibold = false) {
  QFont font;
  font.setPixelSize(pixels);
  if (semibold) font.setWeight(QFont::DemiBold);
  return font;
}

constexpr int kSpinnerTicks = 8;

}  // namespace

Spinner::Spinner(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }

void Spinner::showEvent(QShowEvent*) {
  if (timer_ == 0) timer_ = startTimer(100);
}

void Spinner::hideEvent(QHideEvent*) {
  if (timer_ != 0) killTimer(timer_);
  timer_ = 0;
}

void Spinner::timerEvent(QTimerEvent*) {
  step_ = (step_ + 1) % kSpinnerTicks;
  update();
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(width() / 2.0, height() / 2.0);
  QColor color = palette().color(QPalette::WindowText);
  for (int i = 0; i < kSpinnerTicks; ++i) {
    // The tick at the current step is darkest; the ones behind it fade out.
    const int age = (step_ - i + kSpinnerTicks) % kSpinnerTicks;
    color.setAlphaF(1.0f - 0.1f * float(age));
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(0, -3.5), QPointF(0, -6.5));
    painter.rotate(360.0 / kSpinnerTicks);
  }
}

LifecycleScreen::LifecycleScreen(AppModel& model, QWidget* parent) : QWidget(parent) {
  setFixedSize(420, 520);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 10, 16, 10);
  header->setSpacing(8);
  auto* badge = new VellicaneBadge(this);
  badge->setFixedSize(16, 16);
  header->addWidget(badge);
  auto* name = new PlainLabel(QStringLiteral("Norvane"), this);
  name->setFont(sized(14, true));
  header->addWidget(name);
  header->addStretch();
  column->addLayout(header);
  column->addWidget(kit::divider(this));
  column->addStretch();

  auto* message = new QVBoxLayout;
  message->setSpacing(12);
  message->addWidget(new Spinner(this), 0, Qt::AlignHCenter);
  title_ = new PlainLabel(this);
  title_->setFont(sized(16, true));
  detail_ = new PlainLabel(this);
  detail_->setFont(sized(12));
  detail_->setForegroundRole(QPalette::PlaceholderText);
  for (QLabel* label : {title_, detail_}) {
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    message->addWidget(label);
  }
  column->addLayout(message);
  column->addStretch();

  footer_divider_ = kit::divider(this);
  column->addWidget(footer_divider_);
  footer_ = new QWidget(this);
  footer_->setFixedHeight(panel_metrics::footer_height);
  footer_->setAutoFillBackground(true);
  auto* footer_row = new QHBoxLayout(footer_);
  footer_row->setContentsMargins(16, 12, 16, 12);
  footer_row->addStretch();
  quit_ = new QuitButton(model, footer_);
  footer_row->addWidget(quit_);
  column->addWidget(footer_);
  paint_footer();
  // Screen readers get the screen as one element carrying its texts.
  setAccessibleName(QStringLiteral("Norvane"));
}

void LifecycleScreen::set(const QString& title, const QString& detail, bool shows_quit) {
  title_->setText(title);
  detail_->setText(detail);
  set_accessible_description(this, title + '\n' + detail);
  footer_divider_->setVisible(shows_quit);
  footer_->setVisible(shows_quit);
}

void LifecycleScreen::paint_footer() {
  QPalette palette = footer_->palette();
  palette.setColor(QPalette::Window, brand::surface(current_scheme()));
  footer_->setPalette(palette);
}

bool LifecycleScreen::event(QEvent* event) {
  if (event->type() == QEvent::ApplicationPaletteChange) paint_footer();
  return QWidget::event(event);
}

LifecycleGate::LifecycleGate(AppModel& model, const Builder& content, QWidget* parent)
    : QWidget(parent), model_(model) {
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  screen_ = new LifecycleScreen(model, this);
  content_ = content(this);
  stack_->addWidget(screen_);
  stack_->addWidget(content_);
  connect(&model_, &AppModel::snapshotChanged, this, &LifecycleGate::refresh);
  refresh();
}

void LifecycleGate::refresh() {
  switch (model_.lifecycle()) {
    case Lifecycle::starting:
      screen_->set(QStringLiteral("Starting Norvane\u2026"), QStringLiteral("Loading your account and saved settings."), true);
      stack_->setCurrentWidget(screen_);
      break;
    case Lifecycle::regular:
      stack_->setCurrentWidget(content_);
      break;
    case Lifecycle::quitting:
      screen_->set(QStringLiteral("Quitting Norvane\u2026"), QStringLiteral("Stopping local services safely."), false);
      stack_->setCurrentWidget(screen_);
      break;
  }
}

}  // namespace norvane::ui
