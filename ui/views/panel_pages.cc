// The one place that names the view of every page.
#include "ui/views/page_slot.h"
#include "ui/views/panel.h"

namespace norvane::ui {

PanelPage* build_page_view(Page page, Panel& panel) {
  (void)panel;
  switch (page) {
    // Slots for the overview, settings and cleanup views, which are built separately.
    case Page::overview: return new PageSlot(QStringLiteral("overview"));
    case Page::settings: return new PageSlot(QStringLiteral("settings"));
    case Page::cleanup: return new PageSlot(QStringLiteral("cleanup"));
    case Page::chats: return new PageSlot(QStringLiteral("chats"));
    case Page::project: return new PageSlot(QStringLiteral("project"));
    case Page::detail: return new PageSlot(QStringLiteral("detail"));
    case Page::error: return new PageSlot(QStringLiteral("error"));
  }
  return nullptr;
}

}  // namespace norvane::ui
