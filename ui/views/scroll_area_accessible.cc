#include "ui/views/scroll_area_accessible.h"

#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QWidget>

namespace norvane::ui {
namespace {

// Qt's own interface for a scroll area lists the viewport and only the scroll bars shown at the
// moment, and answers a child index without checking it. A reader asks for the count and then for
// each child in separate requests; when a page's height changes in between, a scroll bar hides,
// the list shrinks, and the last index read past its end (a wild pointer, then a crash).
//
// This one lists the area's child widgets as any other widget's interface does: the viewport and
// both scroll bar holders, shown or not, so the count stays the same when a scroll bar shows or
// hides; a hidden holder reads as invisible, and an index out of range is answered with nothing.
class ScrollAreaAccessible : public QAccessibleWidget {
 public:
  explicit ScrollAreaAccessible(QAbstractScrollArea* area) : QAccessibleWidget(area, QAccessible::Client) {}

  int childCount() const override { return static_cast<int>(child_widgets().size()); }

  QAccessibleInterface* child(int index) const override {
    const QWidgetList list = child_widgets();
    if (index < 0 || index >= list.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(list.at(index));
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child == nullptr || child->object() == nullptr || !child->object()->isWidgetType()) return -1;
    return static_cast<int>(child_widgets().indexOf(static_cast<QWidget*>(child->object())));
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    for (QWidget* widget : child_widgets()) {
      if (widget->isVisible() && QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()).contains(x, y)) {
        return QAccessible::queryAccessibleInterface(widget);
      }
    }
    return nullptr;
  }

 private:
  QWidgetList child_widgets() const {
    QWidgetList list;
    if (!isValid()) return list;
    for (QWidget* widget : widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!widget->isWindow()) list.append(widget);
    }
    return list;
  }
};

QAccessibleInterface* scroll_area_factory(const QString& class_name, QObject* object) {
  // Only where Qt would give its scroll area interface: subclasses with interfaces of their own
  // (text edits, item views) are met under their own class name first and keep theirs.
  if (class_name != QLatin1String("QScrollArea") && class_name != QLatin1String("QAbstractScrollArea")) return nullptr;
  auto* area = qobject_cast<QAbstractScrollArea*>(object);
  return area != nullptr ? new ScrollAreaAccessible(area) : nullptr;
}

}  // namespace

void install_scroll_area_accessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(scroll_area_factory);
    return true;
  }();
  (void)installed;
}

}  // namespace norvane::ui
