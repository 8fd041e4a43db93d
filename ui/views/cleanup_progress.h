#pragma once

#include <QProgressBar>
#include <QWidget>
#include <cstdint>

#include "ui/views/plain_label.h"

namespace norvane::ui {

// The static stand-in for the cleanup review while the service prepares it; only its spinner
// moves. Read by assistive technologies as one element.
class CleanupReviewSkeleton : public QWidget {
 public:
  explicit CleanupReviewSkeleton(QWidget* parent = nullptr);
};

// What the page shows while the chosen local files are removed. Read as one element.
class CleanupRemovalProgress : public QWidget {
 public:
  explicit CleanupRemovalProgress(QWidget* parent = nullptr);
  void set(std::int64_t files, const QString& size);
  QString headline() const { return headline_->text(); }
  QString count_line() const { return count_->text(); }

 private:
  PlainLabel* headline_;
  PlainLabel* count_;
};

// A symbol beside a text, as in "Online copies stay".
QWidget* symbol_text(const QString& symbol, const QString& text, int pixels, QFont::Weight weight, QWidget* parent);
// The 32-pixel light headline glyph every cleanup face begins with.
QWidget* cleanup_headline_icon(const QString& symbol, QWidget* parent);

}  // namespace norvane::ui
