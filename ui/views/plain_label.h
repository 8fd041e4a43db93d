#pragma once

#include <QLabel>
#include <QString>
#include <optional>

#include "ui/views/brand.h"

namespace norvane::ui {

// The only label the views use: it never reads its text as markup, so a chat title such as
// "<img src=…>" shows as typed instead of being rendered.
class PlainLabel : public QLabel {
 public:
  explicit PlainLabel(QWidget* parent = nullptr) : PlainLabel(QString(), parent) {}
  // The text is set once the format is plain: set before, it would be set again, and a reader told
  // of it twice.
  explicit PlainLabel(const QString& text, QWidget* parent = nullptr) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
  }
  // Draws the text in one of the hierarchical styles, following the appearance.
  void set_tone(Tone tone);
  // The font's pixel size and weight; the rest follows the style root.
  void set_font_size(int pixels, QFont::Weight weight = QFont::Normal);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void apply_tone();
  std::optional<Tone> tone_;
};

// A one-line plain label that shortens its text to the width it gets; `full_text` keeps the
// whole text for tests and tooltips.
class ElidedLabel : public PlainLabel {
 public:
  explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);
  void set_full_text(const QString& text);
  const QString& full_text() const { return full_; }
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide();

  Qt::TextElideMode mode_;
  QString full_;
};

// A plain label wrapped at word boundaries to at most `lines` lines; a text that needs more ends
// its last line in "…". `full_text` keeps the whole text, which a screen reader reads.
class ClampedLabel : public PlainLabel {
 public:
  ClampedLabel(int lines, QWidget* parent = nullptr);
  void set_full_text(const QString& text);
  const QString& full_text() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void clamp();

  int lines_;
  QString full_;
};

// A data text as a button or action title: "&" would otherwise make a mnemonic and vanish.
inline QString button_text(const QString& data) {
  QString text = data;
  return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// A data text as `widget`'s tooltip. Tooltips read markup, so the tooltip holds the text escaped;
// a screen reader would read that markup as the widget's description, so the description holds
// the text itself.
void set_data_tooltip(QWidget* widget, const QString& data);
// The same with a description of its own, for a widget whose name already says part of the tooltip.
void set_data_tooltip(QWidget* widget, const QString& data, const QString& description);

// A secondary 11-pixel line: summaries and the "Searching…" note.
PlainLabel* small_note(QWidget* parent);

}  // namespace norvane::ui
