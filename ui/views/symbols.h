#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

// The small monochrome glyphs the views draw, keyed by the names the views use and tinted to the
// colour each view asks for.
namespace norvane::ui::symbols {

// Every glyph name some view uses; each must have its drawing.
const QStringList& names();
bool exists(const QString& name);
// The glyph at `pixel_size`, in `color`; an empty icon for a name we have not drawn.
QIcon icon(const QString& name, int pixel_size, const QColor& color);

}  // namespace norvane::ui::symbols
