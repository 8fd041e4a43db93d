#pragma once

#include <QPushButton>
#include <QWidget>
#include <functional>
#include <vector>

#include "ui/records/notices.h"
#include "ui/records/pages.h"
#include "ui/views/page_controls.h"
#include "ui/views/plain_label.h"

namespace norvane::ui {

class EmptyState;

// A query counts as a search once its surrounding whitespace and line breaks are gone.
bool is_search(const std::string& query);
// The page's size, at least 1.
std::int64_t shown_page_size(const PageState& page);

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

// Index and online-search problems shown above search hits.
class NoticeRows : public QWidget {
 public:
  explicit NoticeRows(QWidget* parent = nullptr);
  void set(const std::vector<SearchNotice>& notices);
  QStringList texts() const { return texts_; }

 private:
  QStringList texts_;
};

// "Couldn’t load chats" (or projects) with the diagnostic below it, selectable for copying.
class PageFailureView : public QWidget {
 public:
  explicit PageFailureView(QWidget* parent = nullptr);
  void set(const PageFailure& failure, bool projects);
  QString heading() const { return heading_->text(); }
  QString diagnostic() const { return diagnostic_->text(); }

 private:
  PlainLabel* heading_;
  PlainLabel* diagnostic_;
};

// An empty state with an optional button under it.
class EmptyWithAction : public QWidget {
 public:
  explicit EmptyWithAction(std::function<void()> action, QWidget* parent = nullptr);
  void set(const QString& title, const QString& message, const QString& button);
  EmptyState* empty() const { return empty_; }
  QPushButton* button() const { return button_; }

 private:
  EmptyState* empty_;
  QPushButton* button_;
};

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

// A secondary 11-pixel line: summaries and the "Searching…" note.
PlainLabel* small_note(QWidget* parent);

}  // namespace norvane::ui
