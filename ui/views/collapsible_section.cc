#include "ui/views/collapsible_section.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/views/symbol_view.h"

namespace norvane::ui {
namespace {

constexpr int kStripHeight = 36;
constexpr int kIndent = 20;

class ToggleAccessible : public QAccessibleWidget {
 public:
  explicit ToggleAccessible(CollapsibleToggle* toggle) : QAccessibleWidget(toggle, QAccessible::Button) {}
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) {
      return static_cast<CollapsibleToggle*>(widget())->expanded() ? QStringLiteral("Expanded")
                                                                    : QStringLiteral("Collapsed");
    }
    return QAccessibleWidget::text(kind);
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

CollapsibleToggle::CollapsibleToggle(bool expanded, QWidget* parent) : FlatButton(parent), expanded_(expanded) {}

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
  toggle_ = new CollapsibleToggle(false, collapsed_);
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
  strip_ = new CollapsibleToggle(true, expanded_area_);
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
  shown_expanded_ = is_expanded_();
  collapsed_->setVisible(!shown_expanded_);
  expanded_area_->setVisible(shown_expanded_);
}

bool CollapsibleSection::eventFilter(QObject* watched, QEvent* event) {
  if (watched == expanded_area_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
    strip_->setGeometry(0, 0, expanded_area_->width(), kStripHeight);
    strip_->raise();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace norvane::ui
