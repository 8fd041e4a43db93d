#include "ui/views/history_mode.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "ui/views/button_accessible.h"
#include "ui/views/motion.h"
#include "ui/views/symbols.h"
#include "ui/views/view_kit.h"

namespace norvane::ui {
namespace {

QColor rgb(double r, double g, double b, double a = 1) { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }

QColor with_alpha(QColor color, double alpha) {
  color.setAlphaF(float(color.alphaF() * alpha));
  return color;
}

QColor blend(const QColor& from, const QColor& to, double t) {
  return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                          float(from.greenF() + (to.greenF() - from.greenF()) * t),
                          float(from.blueF() + (to.blueF() - from.blueF()) * t),
                          float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

QPixmap glyph(const QString& name, int pixels, const QColor& color) {
  return symbols::icon(name, pixels, color).pixmap(pixels, pixels);
}

class ModeCardAccessible : public ButtonAccessible {
 public:
  explicit ModeCardAccessible(HistoryModeCard* card) : ButtonAccessible(card, QAccessible::RadioButton) {}
  HistoryModeCard* card() const { return static_cast<HistoryModeCard*>(widget()); }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return card()->accessibility_value();
    return ButtonAccessible::text(kind);
  }
  QAccessible::State state() const override {
    QAccessible::State state = ButtonAccessible::state();
    state.checkable = true;
    state.checked = card()->selected();
    state.selectable = true;
    state.selected = card()->selected();
    return state;
  }
};

QAccessibleInterface* mode_card_factory(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String("norvane::ui::HistoryModeCard") && object && object->isWidgetType()) {
    return new ModeCardAccessible(static_cast<HistoryModeCard*>(object));
  }
  return nullptr;
}

void install_mode_card_accessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(mode_card_factory);
    return true;
  }();
  (void)installed;
}

}  // namespace

std::string_view raw_text(HistoryMode mode) { return mode == HistoryMode::local ? "local" : "cloud"; }
std::string_view title(HistoryMode mode) { return mode == HistoryMode::local ? "Local privacy" : "Cloud backup"; }
std::string_view detail(HistoryMode mode) {
  return mode == HistoryMode::local ? "On this computer" : "Back up \u00b7 Save space";
}
std::string_view symbol(HistoryMode mode) {
  return mode == HistoryMode::local ? "shield.lefthalf.filled" : "cloud.fill";
}

std::optional<HistoryMode> history_mode_from(std::string_view raw) {
  for (HistoryMode mode : kHistoryModes) {
    if (raw == raw_text(mode)) return mode;
  }
  return std::nullopt;
}

PickerColors full_picker_colors(Scheme scheme) {
  if (scheme == Scheme::dark) {
    return {rgb(1, 1, 1, 0.055), rgb(0.22, 0.17, 0.13), rgb(0.91, 0.65, 0.46), rgb(0, 0, 0, 0.2)};
  }
  return {rgb(0.924, 0.884, 0.815), brand::cream(), brand::clay(), rgb(0, 0, 0, 0.08)};
}

PickerColors compact_picker_colors(Scheme scheme) {
  if (scheme == Scheme::dark) return {rgb(1, 1, 1, 0.055), rgb(0.1, 0.078, 0.066), brand::clay(), rgb(0, 0, 0, 0.06)};
  return {rgb(0.924, 0.884, 0.815), brand::cream(), brand::clay(), rgb(0, 0, 0, 0.06)};
}

// --- HistoryModeCard ------------------------------------------------------------------------------

HistoryModeCard::HistoryModeCard(HistoryMode mode, bool compact, QWidget* parent)
    : QAbstractButton(parent), mode_(mode), compact_(compact) {
  install_mode_card_accessibility();
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(QString::fromUtf8(title(mode)));
  // The hint, announced even where the detail is not drawn.
  setAccessibleDescription(QString::fromUtf8(detail(mode)));
  fade_.setDuration(160);
  fade_.setEasingCurve(QEasingCurve::InOutQuad);
  connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    emphasis_ = value.toDouble();
    update();
  });
}

QString HistoryModeCard::accessibility_value() const {
  return selected_ ? QStringLiteral("Selected") : QStringLiteral("Not selected");
}

void HistoryModeCard::set_selected(bool selected, bool animate) {
  if (selected == selected_ && (fade_.state() == QAbstractAnimation::Running || emphasis_ == (selected ? 1 : 0))) return;
  if (selected != selected_) {
    selected_ = selected;
    QAccessible::State changed;
    changed.checked = true;
    changed.selected = true;
    announce_state(this, changed, accessibility_value());
  }
  fade_.stop();
  const double target = selected ? 1 : 0;
  if (animate) {
    fade_.setStartValue(emphasis_);
    fade_.setEndValue(target);
    fade_.start();
  } else {
    emphasis_ = target;
    update();
  }
}

QSize HistoryModeCard::sizeHint() const { return compact_ ? QSize(120, 34) : QSize(150, 98); }

void HistoryModeCard::paintEvent(QPaintEvent*) {
  const Scheme scheme = current_scheme();
  const PickerColors colors = compact_ ? compact_picker_colors(scheme) : full_picker_colors(scheme);
  const double e = emphasis_;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect());
  const double radius = compact_ ? 8 : 13;

  if (e > 0) {
    painter.save();
    painter.setOpacity(e);
    QPainterPath shape;
    shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, compact_ ? -1.5 : -2.5), radius, radius);
    // A soft shadow: the shape again, lower down, in the shadow colour.
    painter.fillPath(shape.translated(0, compact_ ? 1 : 2), colors.shadow);
    if (compact_) {
      painter.fillPath(shape, colors.selected_surface);
    } else {
      QLinearGradient surface(box.topLeft(), box.bottomLeft());
      surface.setColorAt(0, colors.selected_surface);
      surface.setColorAt(1, with_alpha(colors.selected_surface, 0.85));
      painter.fillPath(shape, surface);
    }
    painter.setPen(QPen(with_alpha(colors.accent, compact_ ? 0.65 : 0.85), 1));
    painter.drawPath(shape);
    painter.restore();
  }

  const QColor secondary = brand::tone(Tone::secondary, scheme);
  const QColor foreground = blend(secondary, colors.accent, e);
  const QString name = QString::fromUtf8(symbol(mode_));
  const QString heading = QString::fromUtf8(title(mode_));
  painter.setPen(foreground);
  if (compact_) {
    const QFont font = kit::font(12, QFont::DemiBold);
    const int text_width = QFontMetrics(font).horizontalAdvance(heading);
    const double left = (box.width() - (13 + 7 + text_width)) / 2;
    painter.drawPixmap(QPointF(left, (box.height() - 13) / 2), glyph(name, 13, foreground));
    painter.setFont(font);
    painter.drawText(QRectF(left + 20, 0, text_width + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, heading);
    return;
  }
  const QFont title_font = kit::font(14, QFont::DemiBold);
  const QFont detail_font = kit::font(11);
  const double content = 27 + 6 + QFontMetrics(title_font).height() + 6 + QFontMetrics(detail_font).height();
  double y = (box.height() - content) / 2;
  painter.drawPixmap(QPointF((box.width() - 23) / 2, y + 2), glyph(name, 23, foreground));
  y += 27 + 6;
  painter.setFont(title_font);
  painter.drawText(QRectF(0, y, box.width(), QFontMetrics(title_font).height()), Qt::AlignCenter, heading);
  y += QFontMetrics(title_font).height() + 6;
  painter.setFont(detail_font);
  painter.setPen(secondary);
  painter.drawText(QRectF(0, y, box.width(), QFontMetrics(detail_font).height()), Qt::AlignCenter,
                   QString::fromUtf8(detail(mode_)));
  if (e > 0) {
    painter.setOpacity(e);
    painter.drawPixmap(QPointF(box.right() - 9 - 12, box.top() + 9), glyph(QStringLiteral("checkmark.circle.fill"), 12, colors.accent));
  }
}

// --- HistoryModePicker ----------------------------------------------------------------------------

HistoryModePicker::HistoryModePicker(ModeBinding binding, bool compact, QWidget* parent)
    : QWidget(parent), binding_(std::move(binding)), compact_(compact) {
  auto* row = new QHBoxLayout(this);
  const int margin = compact ? 3 : 4;
  row->setContentsMargins(margin, margin, margin, margin);
  row->setSpacing(margin);
  for (HistoryMode mode : kHistoryModes) {
    auto* card = new HistoryModeCard(mode, compact, this);
    connect(card, &QAbstractButton::clicked, this, [this, mode] { binding_.write(mode); });
    cards_[static_cast<int>(mode)] = card;
    row->addWidget(card, 1);
  }
  refresh();
}

void HistoryModePicker::refresh() {
  const HistoryMode mode = binding_.read();
  const bool animate = shown_ && *shown_ != mode && !compact_ && !motion::reduce() && isVisible();
  shown_ = mode;
  for (HistoryModeCard* card : cards_) card->set_selected(card->mode() == mode, animate);
}

void HistoryModePicker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const PickerColors colors = compact_ ? compact_picker_colors(current_scheme()) : full_picker_colors(current_scheme());
  QPainterPath track;
  const double radius = compact_ ? 11 : 17;
  track.addRoundedRect(QRectF(rect()), radius, radius);
  painter.fillPath(track, colors.track);
}

bool HistoryModePicker::event(QEvent* event) {
  if (event->type() == QEvent::ApplicationPaletteChange) {
    update();
    for (HistoryModeCard* card : cards_) card->update();
  }
  return QWidget::event(event);
}

}  // namespace norvane::ui
