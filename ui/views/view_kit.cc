#include "ui/views/view_kit.h"

#include <QPainter>

#include "ui/views/brand.h"

namespace norvane::ui::kit {

QFont font(int pixels, QFont::Weight weight) {
  QFont result;
  result.setPixelSize(pixels);
  result.setWeight(weight);
  return result;
}

QColor foreground(Tone tone) { return brand::tone(tone, current_scheme()); }

namespace {

// A hairline in the separator tone of the appearance it is drawn in, not the text colour a
// frame's line takes.
class Divider : public QFrame {
 public:
  using QFrame::QFrame;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), brand::tone(Tone::quaternary, current_scheme()));
  }
};

}  // namespace

QFrame* divider(QWidget* parent, Qt::Orientation orientation) {
  auto* line = new Divider(parent);
  line->setFrameShape(QFrame::NoFrame);
  if (orientation == Qt::Horizontal) line->setFixedHeight(1);
  else line->setFixedSize(1, 24);
  return line;
}

void retire(QWidget* widget) {
  if (widget == nullptr) return;
  widget->hide();
  widget->deleteLater();
}

void clear(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) retire(widget);
    if (QLayout* inner = item->layout()) clear(inner);
    delete item;
  }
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

namespace {

// The platform style draws a push button's text nearly edge to edge; a bordered button keeps
// room on both sides of its title, whatever title it is given later.
class PaddedButton : public QPushButton {
 public:
  PaddedButton(const QString& text, QWidget* parent, int padding) : QPushButton(text, parent), padding_(padding) {}
  QSize sizeHint() const override { return QPushButton::sizeHint() + QSize(2 * padding_, 0); }
  QSize minimumSizeHint() const override { return QPushButton::minimumSizeHint() + QSize(2 * padding_, 0); }

 private:
  int padding_;
};

}  // namespace

QPushButton* prominent_button(const QString& text, QWidget* parent, bool large) {
  auto* button = new PaddedButton(text, parent, large ? 12 : 8);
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
