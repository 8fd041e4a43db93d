#include "ui/views/view_kit.h"


#include "ui/views/brand.h"
#include "ui/views/symbols.h"

namespace norvane::ui::kit {

QFont font(int pixels, QFont::Weight weight) {
  QFont result;
  result.setPixelSize(pixels);
  result.setWeight(weight);
  return result;
}

QColor foreground(const QWidget* widget, Level level) {
  QColor color = widget->palette().color(QPalette::WindowText);
  switch (level) {
    case Level::primary: break;
    case Level::secondary: color.setAlphaF(0.6f); break;
    case Level::tertiary: color.setAlphaF(0.32f); break;
    case Level::quaternary: color.setAlphaF(0.16f); break;
  }
  return color;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setFixedHeight(1);
  return line;
}

void set_level(QWidget* widget, Level level) {
  if (level == Level::primary) return;
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, foreground(widget, level));
  widget->setPalette(palette);
}

PlainLabel* label(const QString& text, int pixels, QFont::Weight weight, Level level, QWidget* parent) {
  auto* result = new PlainLabel(text, parent);
  result->setFont(font(pixels, weight));
  set_level(result, level);
  return result;
}

PlainLabel* caption(const QString& text, const QColor& color, QWidget* parent) {
  auto* result = new PlainLabel(text, parent);
  QFont f = font(10, QFont::DemiBold);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  result->setFont(f);
  QPalette palette = result->palette();
  palette.setColor(QPalette::WindowText, color);
  result->setPalette(palette);
  return result;
}

QPushButton* small_button(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFont(font(11));
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return button;
}

QPushButton* prominent_button(const QString& text, QWidget* parent, bool large) {
  auto* button = new QPushButton(text, parent);
  button->setFont(font(large ? 13 : 11, QFont::Medium));
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  button->setDefault(false);
  QPalette palette = button->palette();
  palette.setColor(QPalette::Button, brand::clay());
  palette.setColor(QPalette::ButtonText, Qt::white);
  button->setPalette(palette);
  if (large) button->setMinimumHeight(30);
  return button;
}

void set_symbol(PlainLabel* label, const QString& name, int pixels, const QColor& color) {
  label->setPixmap(symbols::icon(name, pixels, color).pixmap(pixels, pixels));
  label->setObjectName(name);
}

PlainLabel* symbol_label(const QString& name, int pixels, const QColor& color, QWidget* parent) {
  auto* result = new PlainLabel(parent);
  result->setAlignment(Qt::AlignCenter);
  set_symbol(result, name, pixels, color);
  // Decorative: the text beside it says what it means.
  result->setAccessibleName(QString());
  result->setProperty("accessibilityHidden", true);
  return result;
}

}  // namespace norvane::ui::kit
