#include "ui/views/skeleton_slot.h"

#include <QVBoxLayout>
#include <algorithm>
#include "ui/views/view_kit.h"

namespace norvane::ui {

SkeletonSlot::SkeletonSlot(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
}

void SkeletonSlot::set(const QString& title, std::int64_t rows, ListSkeletonStyle style) {
  // A list page never holds more rows than this; a huge page size must not make a huge skeleton.
  rows = std::clamp<std::int64_t>(rows, 1, 100);
  if (state_ && title == title_ && rows == rows_ && style == style_) return;
  if (state_) layout()->removeWidget(state_);
  kit::retire(state_);
  title_ = title;
  rows_ = rows;
  style_ = style;
  state_ = new ListLoadingState(title, int(rows), style, this);
  layout()->addWidget(state_);
}

}  // namespace norvane::ui
