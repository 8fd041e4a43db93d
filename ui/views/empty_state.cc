#include "ui/views/empty_state.h"

#include <QVBoxLayout>

#include "ui/views/symbol_view.h"

namespace norvane::ui {

EmptyState::EmptyState(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 20, 0, 20);
  column->setSpacing(10);
  symbol_ = new SymbolView(QString(), 28, Tone::secondary, this);
  title_ = new PlainLabel(this);
  title_->set_font_size(13, QFont::DemiBold);
  title_->setAlignment(Qt::AlignHCenter);
  title_->setWordWrap(true);
  message_ = new PlainLabel(this);
  message_->set_font_size(12);
  message_->set_tone(Tone::secondary);
  message_->setAlignment(Qt::AlignHCenter);
  message_->setWordWrap(true);
  column->addWidget(symbol_, 0, Qt::AlignHCenter);
  column->addWidget(title_);
  column->addWidget(message_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void EmptyState::set(const QString& symbol, const QString& title, const QString& message) {
  symbol_->set_name(symbol);
  title_->setText(title);
  message_->setText(message);
}

}  // namespace norvane::ui
