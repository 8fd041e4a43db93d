#pragma once

#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "ui/views/plain_label.h"

namespace norvane::ui {

// "Previous", "Page n of m" and "Next" under a paged list. It knows nothing of what is paged:
// it reports the page the user asks for, and the embedding page turns that into a request.
class PageControls : public QWidget {
 public:
  using OnChange = std::function<void(std::int64_t page)>;
  explicit PageControls(QWidget* parent = nullptr);
  // A page size below 1 counts as 1: the related chats pass theirs unchecked.
  void set(std::int64_t page, std::int64_t item_count, std::int64_t page_size);
  void set_on_change(OnChange on_change) { on_change_ = std::move(on_change); }

  QPushButton* previous_button() const { return previous_; }
  QPushButton* next_button() const { return next_; }
  QString label() const { return label_->text(); }

 private:
  QPushButton* previous_;
  QPushButton* next_;
  PlainLabel* label_;
  std::int64_t previous_page_ = 0;
  std::int64_t next_page_ = 0;
  OnChange on_change_;
};

enum class ListSkeletonStyle { chat, project };

// One static placeholder row in the shape of a chat or project row.
class ListSkeletonRow : public QWidget {
 public:
  ListSkeletonRow(int index, ListSkeletonStyle style, QWidget* parent = nullptr);
  // The title bar's width: 240 times 0.62, 0.78 or 0.48 by index, so consecutive rows vary.
  static double title_width(int index);
  double title_width() const { return title_width(index_); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int index_;
  ListSkeletonStyle style_;
};

// Placeholder rows drawn while a list loads; screen readers hear only `title`.
class ListLoadingState : public QWidget {
 public:
  ListLoadingState(const QString& title, int item_count, ListSkeletonStyle style, QWidget* parent = nullptr);
  int row_count() const;
  ListSkeletonRow* row(int index) const;
};

}  // namespace norvane::ui
