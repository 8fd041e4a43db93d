#pragma once

#include "ui/views/panel.h"

namespace norvane::ui {

// Stands in for a page whose view is not built yet: the frame around it works, the content is
// empty. `name` says which page belongs here.
class PageSlot : public PanelPage {
 public:
  explicit PageSlot(const QString& name, QWidget* parent = nullptr) : PanelPage(parent) { setObjectName(name); }
  void refresh() override {}
};

}  // namespace norvane::ui
