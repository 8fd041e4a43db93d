#include "ui/views/view_kit.h"


#include "ui/views/brand.h"

namespace norvane::ui::kit {

QFont font(int pixels, QFont::Weight weight) {
  QFont result;
  result.setPixelSize(pixels);
  result.setWeight(weight);
  return result;
}

QColor foreground(Tone tone) { return brand::tone(tone, current_scheme()); }

QFrame* divider(QWidget* parent, Qt::Orientation orientation) {
  auto* line = new QFrame(parent);
  line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
  line->setFrameShadow(QFrame::Plain);
  if (orientation == Qt::Horizontal) line->setFixedHeight(1);
  else line->setFixedSize(1, 24);
  return line;
}

void set_tone(QWidget* widget, Tone tone) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, foreground(tone));
  widget->setPalette(palette);
}

PlainLabel* label(const QString& text, int pixels, QFont::Weight weight, Tone tone, QWidget* parent) {
  auto* result = new PlainLabel(text, parent);
  result->setFont(font(pixels, weight));
  set_tone(result, tone);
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

}  // namespace norvane::ui::kit
