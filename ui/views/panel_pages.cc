// The one place that names the view of every page.
#include "ui/views/chats_page.h"
#include "ui/views/cleanup_page.h"
#include "ui/views/detail_page.h"
#include "ui/views/error_page.h"
#include "ui/views/overview_page.h"
#include "ui/views/panel.h"
#include "ui/views/project_page.h"
#include "ui/views/settings_page.h"

namespace norvane::ui {

PanelPage* build_page_view(Page page, Panel& panel, QWidget* parent) {
  switch (page) {
    case Page::overview: return new OverviewPage(panel, parent);
    case Page::settings: return new SettingsPage(panel.model(), parent);
    case Page::cleanup: return new CleanupPage(panel.model(), parent);
    case Page::chats: return new ChatsPage(panel, parent);
    case Page::project: return new ProjectPage(panel, parent);
    case Page::detail: return new DetailPage(panel, parent);
    case Page::error: return new ErrorPage(panel, parent);
  }
  return nullptr;
}

}  // namespace norvane::ui
