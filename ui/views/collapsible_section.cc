#include "ui/views/collapsible_section.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/views/button_accessible.h"
#include "ui/views/plain_label.h"
#include "ui/views/symbol_view.h"

namespace norvane::ui {
namespace {

constexpr int kStripHeight = 36;
constexpr int kIndent = 20;

QString value_text(bool expanded) { return expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"); }

// The toggle carries what its strip shows: its header's texts are its description, so a reader on
// the toggle hears the title beside "Status" and whether the details are open.
class ToggleAccessible : public ButtonAccessible {
 public:
  explicit ToggleAccessible(CollapsibleToggle* toggle) : ButtonAccessible(toggle, QAccessible::Button) {}
  CollapsibleToggle* toggle() const { return static_cast<CollapsibleToggle*>(widget()); }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return value_text(toggle()->expanded());
    if (kind == QAccessible::Description) return toggle()->header_text();
    return ButtonAccessible::text(kind);
  }
  QAccessible::State state() const override {
    QAccessible::State state = ButtonAccessible::state();
    state.expandable = true;
    state.expanded = toggle()->expanded();
    state.collapsed = !toggle()->expanded();
    return state;
  }
};

QAccessibleInterface* toggle_factory(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String("norvane::ui::CollapsibleToggle") && object && object->isWidgetType()) {
    return new ToggleAccessible(static_cast<CollapsibleToggle*>(object));
  }
  return nullptr;
}

SymbolView* chevron(const QString& name, QWidget* parent) {
  auto* view = new SymbolView(name, 9, Tone::secondary, parent);
  view->set_frame(12, 16);
  return view;
}

}  // namespace

void install_collapsible_accessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(toggle_factory);
    return true;
  }();
  (void)installed;
}

CollapsibleToggle::CollapsibleToggle(bool expanded, QWidget* header, QWidget* parent)
    : FlatButton(parent), expanded_(expanded), header_(header) {}

QString CollapsibleToggle::header_text() const {
  if (!header_) return {};
  QStringList texts;
  for (const QLabel* label : header_->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(header_)) continue;
    const QString text = label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
    if (!text.isEmpty()) texts << text;
  }
  return texts.join(QStringLiteral(", "));
}

CollapsibleSection::CollapsibleSection(const QString& accessibility_label, std::function<bool()> is_expanded,
                                       std::function<void(bool)> set_expanded, QWidget* header, QWidget* trailing,
                                       QWidget* details, QWidget* parent)
    : QWidget(parent), is_expanded_(std::move(is_expanded)), set_expanded_(std::move(set_expanded)) {
  install_collapsible_accessibility();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  collapsed_ = new QWidget(this);
  auto* strip = new QHBoxLayout(collapsed_);
  strip->setContentsMargins(0, 0, 0, 0);
  strip->setSpacing(8);
  toggle_ = new CollapsibleToggle(false, header, collapsed_);
  toggle_->setMinimumHeight(kStripHeight);
  toggle_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* label = new QHBoxLayout(toggle_);
  label->setContentsMargins(0, 0, 0, 0);
  label->setSpacing(8);
  label->addWidget(chevron(QStringLiteral("chevron.right"), toggle_));
  if (header) label->addWidget(header, 1);
  strip->addWidget(toggle_, 1);
  if (trailing) strip->addWidget(trailing);
  column->addWidget(collapsed_);

  expanded_area_ = new QWidget(this);
  auto* details_column = new QVBoxLayout(expanded_area_);
  details_column->setContentsMargins(kIndent, 0, 0, 0);
  if (details) details_column->addWidget(details);
  expanded_area_->setMinimumHeight(kStripHeight);
  // The strip floats over the top of the details, outside the layout, above everything.
  strip_ = new CollapsibleToggle(true, header, expanded_area_);
  auto* strip_label = new QHBoxLayout(strip_);
  strip_label->setContentsMargins(0, 0, 0, 0);
  strip_label->setSpacing(0);
  strip_label->addWidget(chevron(QStringLiteral("chevron.down"), strip_), 0, Qt::AlignTop | Qt::AlignLeft);
  strip_label->addStretch();
  strip_label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  strip_->setContentsMargins(0, (kStripHeight - 16) / 2, 0, 0);
  expanded_area_->installEventFilter(this);
  column->addWidget(expanded_area_);

  for (CollapsibleToggle* button : {toggle_, strip_}) {
    button->setAccessibleName(accessibility_label);
    connect(button, &QAbstractButton::clicked, this, [this] { set_expanded_(!is_expanded_()); refresh(); });
  }
  refresh();
}

void CollapsibleSection::refresh() {
  const bool expanded = is_expanded_();
  const bool changed = expanded != shown_expanded_;
  // The toggle that had the focus hides; the one shown in its place takes it, or the focus
  // would fall to whatever follows in the window.
  const bool had_focus = toggle()->hasFocus();
  shown_expanded_ = expanded;
  collapsed_->setVisible(!shown_expanded_);
  expanded_area_->setVisible(shown_expanded_);
  if (changed && had_focus) toggle()->setFocus(Qt::OtherFocusReason);
  if (changed) {
    QAccessible::State state;
    state.expanded = true;
    state.collapsed = true;
    announce_state(toggle(), state, value_text(shown_expanded_));
  }
  const QString header_text = toggle()->header_text();
  if (header_text != shown_header_text_) {
    shown_header_text_ = header_text;
    if (QAccessible::isActive()) {
      QAccessibleEvent event(toggle(), QAccessible::DescriptionChanged);
      QAccessible::updateAccessibility(&event);
    }
  }
}

bool CollapsibleSection::eventFilter(QObject* watched, QEvent* event) {
  if (watched == expanded_area_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
    strip_->setGeometry(0, 0, expanded_area_->width(), kStripHeight);
    strip_->raise();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace norvane::ui
