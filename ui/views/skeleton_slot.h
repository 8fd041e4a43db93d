#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

#include "ui/views/page_controls.h"

namespace norvane::ui {

// The placeholder rows while a list loads, remade only when what they show changes.
class SkeletonSlot : public QWidget {
 public:
  explicit SkeletonSlot(QWidget* parent = nullptr);
  void set(const QString& title, std::int64_t rows, ListSkeletonStyle style);
  ListLoadingState* state() const { return state_; }

 private:
  ListLoadingState* state_ = nullptr;
  QString title_;
  std::int64_t rows_ = -1;
  ListSkeletonStyle style_ = ListSkeletonStyle::chat;
};

}  // namespace norvane::ui
