// The one place that names the view of every page.
#include "ui/views/cleanup_page.h"
#include "ui/views/overview_page.h"
#include "ui/views/page_slot.h"
#include "ui/views/panel.h"
#include "ui/views/settings_page.h"

namespace norvane::ui {

PanelPage* build_page_view(Page page, Panel& panel) {
  switch (page) {
    case Page::overview: return new OverviewPage(panel);
    case Page::settings: return new SettingsPage(panel.model());
    case Page::cleanup: return new CleanupPage(panel.model());
    case Page::chats: return new PageSlot(QStringLiteral("chats"));
    case Page::project: return new PageSlot(QStringLiteral("project"));
    case Page::detail: return new PageSlot(QStringLiteral("detail"));
    case Page::error: return new PageSlot(QStringLiteral("error"));
  }
  return nullptr;
}

}  // namespace norvane::ui
