#pragma once

#include <QStringList>
#include <QWidget>
#include <vector>

#include "ui/records/notices.h"

namespace norvane::ui {

// Index and online-search problems shown above search hits.
class NoticeRows : public QWidget {
 public:
  explicit NoticeRows(QWidget* parent = nullptr);
  void set(const std::vector<SearchNotice>& notices);
  QStringList texts() const { return texts_; }

 private:
  QStringList texts_;
};

}  // namespace norvane::ui
