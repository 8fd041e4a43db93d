#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>
#include <optional>

#include "ui/views/brand.h"

namespace norvane::ui {

// One glyph drawn at a fixed size in a tone or a fixed colour, re-tinted for the appearance at
// paint time. Decorative: hidden from assistive technologies and transparent to clicks.
class SymbolView : public QWidget {
 public:
  SymbolView(const QString& name, int pixel_size, Tone tone, QWidget* parent = nullptr);
  SymbolView(const QString& name, int pixel_size, const QColor& color, QWidget* parent = nullptr);
  void set_name(const QString& name);
  const QString& name() const { return name_; }
  // Frame larger than the glyph; the glyph stays centred.
  void set_frame(int width, int height) { setFixedSize(width, height); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString name_;
  int pixel_size_;
  std::optional<Tone> tone_;
  QColor color_;
  QPixmap cache_;
  QColor cache_color_;
  QString cache_name_;
};

}  // namespace norvane::ui
