// The one place that names the view of every page.
#include "ui/views/chats_page.h"
#include "ui/views/detail_page.h"
#include "ui/views/error_page.h"
#include "ui/views/page_slot.h"
#include "ui/views/panel.h"
#include "ui/views/project_page.h"

namespace norvane::ui {

PanelPage* build_page_view(Page page, Panel& panel) {
  switch (page) {
    // Slots for the overview, settings and cleanup views, which are built separately.
    case Page::overview: return new PageSlot(QStringLiteral("overview"));
    case Page::settings: return new PageSlot(QStringLiteral("settings"));
    case Page::cleanup: return new PageSlot(QStringLiteral("cleanup"));
    case Page::chats: return new ChatsPage(panel);
    case Page::project: return new ProjectPage(panel);
    case Page::detail: return new DetailPage(panel);
    case Page::error: return new ErrorPage(panel);
  }
  return nullptr;
}

}  // namespace norvane::ui
