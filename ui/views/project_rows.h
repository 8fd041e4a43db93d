#pragma once

#include <functional>

#include "ui/records/pages.h"
#include "ui/views/flat_button.h"
#include "ui/views/plain_label.h"

namespace norvane::ui {

class SymbolView;

// A two-line row with a leading glyph, a title shortened in the middle, a detail shortened at
// its end and a trailing glyph; at least 48 high at the left edge, 44 when indented.
class ProjectHierarchyRow : public QWidget {
 public:
  explicit ProjectHierarchyRow(QWidget* parent = nullptr);
  void set(const QString& icon, const QString& title, const QString& detail, const QString& trailing,
           double indentation);
  const QString& title() const { return title_->full_text(); }
  const QString& detail() const { return detail_->full_text(); }

 private:
  SymbolView* icon_;
  ElidedLabel* title_;
  ElidedLabel* detail_;
  SymbolView* trailing_;
};

// The clickable row of one project on the projects list.
class ProjectListRow : public FlatButton {
 public:
  using Select = std::function<void(const ChatProjectGroup&)>;
  ProjectListRow(Select select, QWidget* parent = nullptr);
  void set_project(const ChatProjectGroup& project);
  const ChatProjectGroup& project() const { return project_; }
  ProjectHierarchyRow* face() const { return face_; }

 private:
  ChatProjectGroup project_;
  Select select_;
  ProjectHierarchyRow* face_;
};

// A count in the user's locale with grouping, as visible texts show it.
QString grouped(std::int64_t count);

}  // namespace norvane::ui
