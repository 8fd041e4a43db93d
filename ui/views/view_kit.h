#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLayout>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "ui/views/brand.h"
#include "ui/views/plain_label.h"

// The small pieces every page is made of: fonts by pixel size, the dimmed foreground levels, the
// divider, labels with a size and style, and the small push button.
namespace norvane::ui::kit {

QFont font(int pixels, QFont::Weight weight = QFont::Normal);
// The hierarchical style's colour in the current appearance.
QColor foreground(Tone tone);
// A one-pixel line: full width when horizontal, 24 high when vertical.
QFrame* divider(QWidget* parent, Qt::Orientation orientation = Qt::Horizontal);
// A plain-text label at `pixels`, `weight` and `tone`.
PlainLabel* label(const QString& text, int pixels, QFont::Weight weight, Tone tone, QWidget* parent);
// A caption such as "ON THIS MAC": 10 px semibold, 1 px letter tracking.
PlainLabel* caption(const QString& text, const QColor& color, QWidget* parent);
void set_tone(QWidget* widget, Tone tone);
// A push button at the small control size; `text` is a fixed title of ours, never data.
QPushButton* small_button(const QString& text, QWidget* parent);
// The same, filled with the accent, for the one action a place offers.
QPushButton* prominent_button(const QString& text, QWidget* parent, bool large = false);

// Takes `widget` off the screen now and deletes it from the event loop, once what is queued for it
// has run. The accessibility bridge answers a screen reader from the event loop too, about objects
// it saw earlier; a widget deleted in the middle of a rebuild leaves it holding a dead object.
void retire(QWidget* widget);
// Empties `layout`, nested layouts included, retiring its widgets.
void clear(QLayout* layout);

}  // namespace norvane::ui::kit
