#include "ui/views/plain_label.h"

#include <QEvent>
#include <QTextDocument>
#include <QTextLayout>

#include "ui/views/accessible_text.h"

namespace norvane::ui {

void PlainLabel::set_tone(Tone tone) {
  tone_ = tone;
  apply_tone();
}

void PlainLabel::set_font_size(int pixels, QFont::Weight weight) {
  QFont font = this->font();
  font.setPixelSize(pixels);
  font.setWeight(weight);
  setFont(font);
}

void PlainLabel::apply_tone() {
  if (!tone_) return;
  const QColor color = brand::tone(*tone_, current_scheme());
  if (palette().color(QPalette::WindowText) == color) return;
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, color);
  setPalette(palette);
}

void PlainLabel::changeEvent(QEvent* event) {
  // An appearance change re-resolves the palette; take the tone of the new appearance.
  if (event->type() == QEvent::PaletteChange) apply_tone();
  QLabel::changeEvent(event);
}

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : PlainLabel(parent), mode_(mode) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::set_full_text(const QString& text) {
  if (text == full_ && !text.isEmpty()) return;
  full_ = text;
  // A screen reader reads the whole text, not what fits.
  set_accessible_name(this, full_);
  elide();
}

QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  PlainLabel::resizeEvent(event);
  elide();
}

void ElidedLabel::elide() {
  // Before the first layout the width is meaningless; show the whole text until then.
  const QString shown = width() > 0 && testAttribute(Qt::WA_Resized)
                            ? fontMetrics().elidedText(full_, mode_, width())
                            : full_;
  if (shown != text()) setText(shown);
}

ClampedLabel::ClampedLabel(int lines, QWidget* parent) : PlainLabel(parent), lines_(lines) {
  setWordWrap(true);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ClampedLabel::set_full_text(const QString& text) {
  if (text == full_ && !text.isEmpty()) return;
  full_ = text;
  set_accessible_name(this, full_);
  clamp();
}

void ClampedLabel::resizeEvent(QResizeEvent* event) {
  PlainLabel::resizeEvent(event);
  clamp();
}

void ClampedLabel::changeEvent(QEvent* event) {
  PlainLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) clamp();
}

void ClampedLabel::clamp() {
  const int width = contentsRect().width();
  QString shown = full_;
  // Before the first layout the width is meaningless; show the whole text until then.
  if (width > 0 && testAttribute(Qt::WA_Resized)) {
    // Wrapped as the label wraps it; the lines before the last are kept as they are, and the rest
    // of the text goes on the last line, cut to its width with "…".
    QTextLayout layout(full_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int last_start = -1;
    bool more = false;
    for (int line = 0; line < lines_; ++line) {
      QTextLine next = layout.createLine();
      if (!next.isValid()) break;
      next.setLineWidth(width);
      if (line == lines_ - 1) {
        last_start = next.textStart();
        more = layout.createLine().isValid();
      }
    }
    layout.endLayout();
    if (more && last_start >= 0) {
      const QString rest = full_.mid(last_start).simplified();
      shown = full_.left(last_start).trimmed() + QLatin1Char('\n') + fontMetrics().elidedText(rest, Qt::ElideRight, width);
    }
  }
  if (shown != text()) setText(shown);
}

void set_data_tooltip(QWidget* widget, const QString& data) { set_data_tooltip(widget, data, data); }

void set_data_tooltip(QWidget* widget, const QString& data, const QString& description) {
  const QString tip = Qt::convertFromPlainText(data, Qt::WhiteSpaceNormal);
  if (widget->toolTip() != tip) widget->setToolTip(tip);
  set_accessible_description(widget, description);
}

PlainLabel* small_note(QWidget* parent) {
  auto* label = new PlainLabel(parent);
  label->set_font_size(11);
  label->set_tone(Tone::secondary);
  return label;
}

}  // namespace norvane::ui
