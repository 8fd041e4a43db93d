#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "ui/views/plain_label.h"

// The small pieces every page is made of: fonts by pixel size, the dimmed foreground levels, the
// divider, labels with a size and style, and the small push button.
namespace norvane::ui::kit {

enum class Level { primary, secondary, tertiary, quaternary };

QFont font(int pixels, QFont::Weight weight = QFont::Normal);
// The text colour of `widget` dimmed to one of the four hierarchical levels.
QColor foreground(const QWidget* widget, Level level);
QFrame* divider(QWidget* parent);
// A plain-text label at `pixels`, `weight` and `level`; the level follows palette changes.
PlainLabel* label(const QString& text, int pixels, QFont::Weight weight, Level level, QWidget* parent);
// A caption such as "ON THIS MAC": 10 px semibold, 1 px letter tracking.
PlainLabel* caption(const QString& text, const QColor& color, QWidget* parent);
void set_level(QWidget* widget, Level level);
// A push button at the small control size; `text` is a fixed title of ours, never data.
QPushButton* small_button(const QString& text, QWidget* parent);
// The same, filled with the accent, for the one action a place offers.
QPushButton* prominent_button(const QString& text, QWidget* parent, bool large = false);
// A symbol glyph as a fixed-size label, hidden from assistive technologies.
PlainLabel* symbol_label(const QString& name, int pixels, const QColor& color, QWidget* parent);
void set_symbol(PlainLabel* label, const QString& name, int pixels, const QColor& color);

}  // namespace norvane::ui::kit
