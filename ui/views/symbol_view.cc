#include "ui/views/symbol_view.h"

#include <QPainter>

#include "ui/views/symbols.h"

namespace norvane::ui {

SymbolView::SymbolView(const QString& name, int pixel_size, Tone tone, QWidget* parent)
    : QWidget(parent), name_(name), pixel_size_(pixel_size), tone_(tone) {
  setFixedSize(pixel_size, pixel_size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

SymbolView::SymbolView(const QString& name, int pixel_size, const QColor& color, QWidget* parent)
    : QWidget(parent), name_(name), pixel_size_(pixel_size), color_(color) {
  setFixedSize(pixel_size, pixel_size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::set_name(const QString& name) {
  if (name == name_) return;
  name_ = name;
  update();
}

void SymbolView::paintEvent(QPaintEvent*) {
  const QColor color = tone_ ? brand::tone(*tone_, current_scheme()) : color_;
  if (cache_.isNull() || color != cache_color_ || name_ != cache_name_) {
    cache_ = symbols::icon(name_, pixel_size_, color).pixmap(pixel_size_, pixel_size_);
    cache_color_ = color;
    cache_name_ = name_;
  }
  QPainter painter(this);
  painter.drawPixmap((width() - pixel_size_) / 2, (height() - pixel_size_) / 2, cache_);
}

}  // namespace norvane::ui
