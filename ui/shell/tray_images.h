#pragma once

#include <QByteArray>
#include <QIcon>
#include <QString>

#include "ui/shell/tray_icon.h"
#include "ui/views/brand.h"

// The tray's images: the ten stills and the nine animation frames, drawn by us as monochrome
// glyphs. The stills are loaded together the first time one is shown, the frames likewise, and
// both stay loaded. Tray hosts here do not tint template images, so the glyph takes the text
// colour of the appearance: light on dark, dark on light.
namespace norvane::ui::tray {

// One image's drawing. A missing or unreadable image stops the program: a build without its
// tray images is broken.
QByteArray load(const QString& name);

QIcon still_icon(Still still, Scheme scheme);
QIcon frame_icon(int index, Scheme scheme);

}  // namespace norvane::ui::tray
