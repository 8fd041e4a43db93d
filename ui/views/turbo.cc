#include "ui/views/turbo.h"

#include <QConicalGradient>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

#include "ui/views/accessible_text.h"
#include "ui/views/button_accessible.h"
#include "ui/views/motion.h"
#include "ui/views/symbols.h"
#include "ui/views/view_kit.h"

namespace norvane::ui {
namespace {

constexpr double kTrackWidth = 78;
constexpr double kTrackHeight = 24;
constexpr int kGleamFrameMs = 33;
constexpr int kGlowFrameMs = 42;
constexpr int kReducedFrameMs = 60'000;

QColor purple(double opacity) { return QColor::fromRgbF(0.686f, 0.322f, 0.871f, float(opacity)); }
QColor indigo(double opacity) { return QColor::fromRgbF(0.345f, 0.337f, 0.839f, float(opacity)); }
QColor gray(double opacity) { return QColor::fromRgbF(0.557f, 0.557f, 0.576f, float(opacity)); }
QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }

void start_frames(QTimer& timer, int interval) {
  timer.setInterval(interval);
  if (!timer.isActive()) timer.start();
}

// Qt has no switch role; a check box is what readers announce as a two-state control.
class SwitchAccessible : public ButtonAccessible {
 public:
  explicit SwitchAccessible(TurboSwitch* control) : ButtonAccessible(control, QAccessible::CheckBox) {}
  TurboSwitch* control() const { return static_cast<TurboSwitch*>(widget()); }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return control()->accessibility_value();
    return ButtonAccessible::text(kind);
  }
  QAccessible::State state() const override {
    QAccessible::State state = ButtonAccessible::state();
    state.checkable = true;
    state.checked = control()->value();
    return state;
  }
  QStringList actionNames() const override {
    QStringList names = ButtonAccessible::actionNames();
    if (control()->isEnabled()) names.prepend(toggleAction());
    return names;
  }
  void doAction(const QString& action) override {
    ButtonAccessible::doAction(action == toggleAction() ? pressAction() : action);
  }
};

QAccessibleInterface* switch_factory(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String("norvane::ui::TurboSwitch") && object && object->isWidgetType()) {
    return new SwitchAccessible(static_cast<TurboSwitch*>(object));
  }
  return nullptr;
}

}  // namespace

namespace turbo_motion {

Gleam gleam(double t, double track_width) {
  const double phase = std::fmod(t, 3.0);
  const double p = std::min(phase / 0.55, 1.0);
  Gleam result;
  result.x = p * (track_width + 48) - 32;
  result.opacity = phase < 0.55 ? std::sin(p * std::numbers::pi) : 0.0;
  return result;
}

double bolt_opacity(double t, bool reduce_motion) {
  if (reduce_motion) return 0.65;
  return std::abs(std::sin(2.2 * t)) * 0.18 + 0.55;
}

double shine_angle(double t, bool reduce_motion) {
  if (reduce_motion) return 0;
  return std::fmod(t, 3.2) / 3.2 * 2 * std::numbers::pi;
}

}  // namespace turbo_motion

// --- TurboSwitch ----------------------------------------------------------------------------------

TurboSwitch::TurboSwitch(QWidget* parent) : QAbstractButton(parent) {
  static const bool installed = [] {
    QAccessible::installFactory(switch_factory);
    return true;
  }();
  (void)installed;
  setFixedSize(static_cast<int>(kTrackWidth), static_cast<int>(kTrackHeight));
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(QStringLiteral("Turbo"));
  slide_.setDuration(200);
  slide_.setEasingCurve(QEasingCurve::InOutQuad);
  connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    position_ = v.toDouble();
    update();
  });
  frames_.setInterval(kGleamFrameMs);
  connect(&frames_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (on_change_) on_change_(!on_);
  });
  update_accessibility();
}

void TurboSwitch::set_value(bool on) {
  if (on == on_) return;
  on_ = on;
  slide_.stop();
  if (motion::reduce() || !isVisible()) {
    position_ = on ? 1 : 0;
  } else {
    slide_.setStartValue(position_);
    slide_.setEndValue(on ? 1.0 : 0.0);
    slide_.start();
  }
  update_timer();
  update_accessibility();
  QAccessible::State changed;
  changed.checked = true;
  announce_state(this, changed, accessibility_value());
  update();
}

QString TurboSwitch::accessibility_value() const {
  if (!on_) return QStringLiteral("Off");
  return isEnabled() ? QStringLiteral("On") : QStringLiteral("On, starting");
}

bool TurboSwitch::shows_gleam() const { return on_ && !motion::reduce(); }
double TurboSwitch::knob_offset() const { return -27 + 54 * position_; }
double TurboSwitch::label_offset() const { return 9 - 18 * position_; }

void TurboSwitch::update_accessibility() { set_accessible_description(this, accessibility_value()); }

void TurboSwitch::update_timer() {
  if (isVisible() && shows_gleam()) start_frames(frames_, kGleamFrameMs);
  else frames_.stop();
}

void TurboSwitch::showEvent(QShowEvent* event) {
  update_timer();
  QAbstractButton::showEvent(event);
}

void TurboSwitch::hideEvent(QHideEvent* event) {
  frames_.stop();
  QAbstractButton::hideEvent(event);
}

void TurboSwitch::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    update_accessibility();
    // While on, the value turns between "On" and "On, starting"; a reader on the switch hears it.
    if (on_) {
      QAccessibleValueChangeEvent value(this, accessibility_value());
      QAccessible::updateAccessibility(&value);
    }
  }
  QAbstractButton::changeEvent(event);
}

void TurboSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track(0, 0, kTrackWidth, kTrackHeight);
  QPainterPath capsule;
  capsule.addRoundedRect(track, kTrackHeight / 2, kTrackHeight / 2);
  painter.setClipPath(capsule);

  const double on = position_;
  auto mix = [on](const QColor& off_color, const QColor& on_color) {
    return QColor::fromRgbF(float(off_color.redF() + (on_color.redF() - off_color.redF()) * on),
                            float(off_color.greenF() + (on_color.greenF() - off_color.greenF()) * on),
                            float(off_color.blueF() + (on_color.blueF() - off_color.blueF()) * on),
                            float(off_color.alphaF() + (on_color.alphaF() - off_color.alphaF()) * on));
  };
  QLinearGradient fill(track.topLeft(), track.topRight());
  fill.setColorAt(0, mix(gray(0.14), purple(0.24)));
  fill.setColorAt(1, mix(gray(0.08), indigo(0.16)));
  painter.fillPath(capsule, fill);

  if (shows_gleam()) {
    const auto g = turbo_motion::gleam(motion::now(), kTrackWidth);
    if (g.opacity > 0) {
      painter.save();
      painter.setOpacity(g.opacity);
      const QRectF band(g.x, -7, 24, 38);
      painter.translate(band.center());
      painter.rotate(-18);
      const QRectF local(-12, -19, 24, 38);
      QLinearGradient sweep(local.topLeft(), local.topRight());
      sweep.setColorAt(0, white(0));
      sweep.setColorAt(0.5, white(0.5));
      sweep.setColorAt(1, white(0));
      painter.fillRect(local, sweep);
      painter.restore();
    }
  }

  painter.setPen(kit::foreground(Tone::primary));
  painter.setFont(kit::font(11, QFont::DemiBold));
  painter.drawText(track.translated(label_offset(), 0), Qt::AlignCenter, QStringLiteral("Turbo"));

  const QPointF knob_centre = track.center() + QPointF(knob_offset(), 0);
  painter.setPen(Qt::NoPen);
  if (on > 0) {
    painter.setBrush(purple(0.2 * on));
    painter.drawEllipse(knob_centre, 10, 10);
  }
  painter.setBrush(mix(gray(0.58), purple(0.72)));
  painter.drawEllipse(knob_centre, 8, 8);
}

// --- TurboBolt --------------------------------------------------------------------------------------

TurboBolt::TurboBolt(QWidget* parent) : QWidget(parent) {
  setFixedSize(14, 14);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(&frames_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void TurboBolt::showEvent(QShowEvent* event) {
  start_frames(frames_, motion::reduce() ? kReducedFrameMs : kGlowFrameMs);
  QWidget::showEvent(event);
}

void TurboBolt::hideEvent(QHideEvent* event) {
  frames_.stop();
  QWidget::hideEvent(event);
}

void TurboBolt::paintEvent(QPaintEvent*) {
  const double f = turbo_motion::bolt_opacity(motion::now(), motion::reduce());
  // Rendered once: drawing the glyph from its file on every frame would cost more than the frame.
  static const QPixmap glow = symbols::icon(QStringLiteral("bolt.fill"), 14, purple(0.5)).pixmap(14, 14);
  static const QPixmap glyph = symbols::icon(QStringLiteral("bolt.fill"), 11, purple(0.78)).pixmap(11, 11);
  QPainter painter(this);
  painter.setOpacity(f);
  // A faint, slightly larger copy stands in for the glow around the glyph.
  painter.drawPixmap(QPointF(0, 0), glow);
  painter.drawPixmap(QPointF(1.5, 1.5), glyph);
}

// --- TurboShine -------------------------------------------------------------------------------------

TurboShine::TurboShine(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(&frames_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void TurboShine::set_expanded(bool expanded) {
  if (expanded_ == expanded) return;
  expanded_ = expanded;
  update();
}

void TurboShine::showEvent(QShowEvent* event) {
  start_frames(frames_, motion::reduce() ? kReducedFrameMs : kGlowFrameMs);
  QWidget::showEvent(event);
}

void TurboShine::hideEvent(QHideEvent* event) {
  frames_.stop();
  QWidget::hideEvent(event);
}

void TurboShine::paintEvent(QPaintEvent*) {
  const double angle = turbo_motion::shine_angle(motion::now(), motion::reduce());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  // Qt's conical gradient turns counter-clockwise from its start angle; negating keeps the turn clockwise.
  QConicalGradient gradient(box.center(), -angle * 180 / std::numbers::pi);
  const QColor stops[] = {purple(0.18), purple(0.30), purple(0.62), white(0.92), purple(0.62), purple(0.30), purple(0.18)};
  for (int i = 0; i < 7; ++i) gradient.setColorAt(i / 6.0, stops[i]);
  QPainterPath shape;
  shape.addRoundedRect(box, 8, 8);
  // The blurred glow, approximated by a few widening strokes of falling opacity.
  const double glow = expanded_ ? 0.42 : 0.54;
  const double blur = expanded_ ? 4 : 5;
  for (int step = 0; step < 2; ++step) {
    QPen pen(QBrush(gradient), 6 + blur * step, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setOpacity(glow / (step + 2));
    painter.strokePath(shape, pen);
  }
  painter.setOpacity(1);
  painter.strokePath(shape, QPen(QBrush(gradient), 1.8));
}

}  // namespace norvane::ui
