#include "ui/views/segmented_picker.h"

#include <QButtonGroup>
#include <QHBoxLayout>

namespace norvane::ui {

SegmentedPicker::SegmentedPicker(const QString& accessible_name, const QStringList& labels,
                                 std::function<void(int)> on_pick, QWidget* parent)
    : QWidget(parent) {
  setAccessibleName(accessible_name);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  for (int i = 0; i < labels.size(); ++i) {
    auto* segment = new QPushButton(labels[i], this);
    segment->setCheckable(true);
    segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    group->addButton(segment, i);
    row->addWidget(segment);
    segments_.push_back(segment);
  }
  connect(group, &QButtonGroup::idClicked, this, [on_pick = std::move(on_pick)](int id) { on_pick(id); });
}

void SegmentedPicker::set_current(int index) {
  if (index >= 0 && index < int(segments_.size()) && !segments_[index]->isChecked()) segments_[index]->setChecked(true);
}

int SegmentedPicker::current() const {
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    if (segments_[i]->isChecked()) return int(i);
  }
  return -1;
}

QAbstractButton* SegmentedPicker::segment(int index) const { return segments_.at(std::size_t(index)); }

}  // namespace norvane::ui
