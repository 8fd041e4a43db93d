#include "ui/views/page_failure_view.h"

#include <QFontDatabase>
#include <QVBoxLayout>

namespace norvane::ui {

PageFailureView::PageFailureView(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  heading_ = new PlainLabel(this);
  heading_->set_font_size(13, QFont::DemiBold);
  diagnostic_ = new PlainLabel(this);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(11);
  diagnostic_->setFont(mono);
  diagnostic_->set_tone(Tone::secondary);
  diagnostic_->setWordWrap(true);
  diagnostic_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  column->addWidget(heading_);
  column->addWidget(diagnostic_);
}

void PageFailureView::set(const PageFailure& failure, bool projects) {
  heading_->setText(projects ? QStringLiteral("Couldn\u2019t load projects") : QStringLiteral("Couldn\u2019t load chats"));
  diagnostic_->setText(QString::fromStdString(failure.diagnostic()));
}

}  // namespace norvane::ui
