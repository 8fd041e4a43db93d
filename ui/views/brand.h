#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

// The shared look of the interface: brand colours, the appearance-dependent surfaces every view
// draws with, the lookup of the images we ship, the badge, and the panel's layout constants.
namespace norvane::ui {

enum class Scheme { light, dark };

// The hierarchical text and glyph styles, strongest to faintest.
enum class Tone { primary, secondary, tertiary, quaternary };

// Qt has no colour-scheme setting of its own here, so the application palette decides: a dark
// window colour means the dark appearance.
Scheme current_scheme();

namespace brand {
QColor clay();
QColor persimmon();
QColor ink();
QColor cream();
QColor canvas(Scheme scheme);
QColor surface(Scheme scheme);
QColor header(Scheme scheme);
QColor header_text(Scheme scheme);
QColor status_fill(Scheme scheme);
QColor tone(Tone tone, Scheme scheme);
}  // namespace brand

namespace panel_metrics {
inline constexpr int content_padding = 20;
inline constexpr int section_spacing = 20;
inline constexpr int footer_height = 53;
}  // namespace panel_metrics

namespace assets {
// Where the images live: the top of the resources first, then their "assets" folder. Tests point
// it at a folder of their own.
void set_root(const QString& root);
// The file for `name.extension`, or none when neither place has it.
std::optional<QString> url(const QString& name, const QString& extension);
}  // namespace assets

// The brand badge, fitted square inside whatever frame the caller gives it. Without its image the
// interface cannot run at all, so a missing or unreadable file stops it.
class VellicaneBadge : public QWidget {
 public:
  explicit VellicaneBadge(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace norvane::ui
