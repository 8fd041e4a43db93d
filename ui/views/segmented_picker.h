#pragma once

#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

namespace norvane::ui {

// A row of exclusive segments, one per label, with an accessible name of its own; reports the
// segment the user picks.
class SegmentedPicker : public QWidget {
 public:
  SegmentedPicker(const QString& accessible_name, const QStringList& labels, std::function<void(int)> on_pick,
                  QWidget* parent = nullptr);
  void set_current(int index);
  int current() const;
  QAbstractButton* segment(int index) const;

 private:
  std::vector<QPushButton*> segments_;
};

}  // namespace norvane::ui
