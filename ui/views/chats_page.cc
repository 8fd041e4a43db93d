#include "ui/views/chats_page.h"

#include <QVBoxLayout>

#include "ui/views/chat_list.h"
#include "ui/views/empty_state.h"
#include "ui/views/empty_with_action.h"
#include "ui/views/notice_rows.h"
#include "ui/views/page_failure_view.h"
#include "ui/views/page_query.h"
#include "ui/views/plain_label.h"
#include "ui/views/project_rows.h"
#include "ui/views/search_result_list.h"
#include "ui/views/segmented_picker.h"
#include "ui/views/skeleton_slot.h"
#include "ui/views/view_kit.h"

namespace norvane::ui {
namespace {
QString qs(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

ChatsPage::ChatsPage(Panel& panel, QWidget* parent) : PanelPage(parent), panel_(panel), model_(panel.model()) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  scope_ = new SegmentedPicker(QStringLiteral("Browse"), {QStringLiteral("Chats"), QStringLiteral("Projects")},
                               [this](int index) {
                                 panel_.set_library_scope(index == 1 ? LibraryScope::projects : LibraryScope::chats);
                               },
                               this);
  field_ = new ChatSearchField(QString(), [this](const QString& text) {
    if (panel_.library_scope() == LibraryScope::projects) model_.update_project_search(text.toStdString());
    else model_.update_chat_search(text.toStdString());
  }, this);
  QStringList filters;
  for (ChatFilter filter : kChatFilters) filters.append(QString::fromUtf8(label(filter).data(), qsizetype(label(filter).size())));
  filter_ = new SegmentedPicker(QStringLiteral("Filter chats"), filters,
                                [this](int index) { model_.update_chat_filter(kChatFilters[std::size_t(index)]); }, this);
  summary_ = small_note(this);
  notices_ = new NoticeRows(this);
  skeleton_ = new SkeletonSlot(this);
  failure_ = new PageFailureView(this);
  results_ = new SearchResultList(model_, [this](const ChatSearchResult& hit) { model_.show(hit.chat, Page::chats); }, this);
  chats_ = new ChatList(model_, this);
  chats_->set_action([this](const Chat& chat) { model_.show(chat, Page::chats); });
  projects_ = new QWidget(this);
  auto* project_column = new QVBoxLayout(projects_);
  project_column->setContentsMargins(0, 0, 0, 0);
  project_column->setSpacing(0);
  empty_ = new EmptyWithAction([this] {
    if (panel_.library_scope() == LibraryScope::projects) {
      model_.update_project_search("");
    } else {
      model_.update_chat_search("");
      model_.update_chat_filter(ChatFilter::all);
    }
  }, this);
  refresh_note_ = small_note(this);
  refresh_note_->setText(QStringLiteral("Searching\u2026"));
  controls_ = new PageControls(this);
  controls_->set_on_change([this](std::int64_t page) {
    if (panel_.library_scope() == LibraryScope::projects) model_.set_project_page(page);
    else model_.set_chat_page(page);
  });
  for (QWidget* part : std::initializer_list<QWidget*>{scope_, field_, filter_, summary_, notices_, skeleton_, failure_,
                                                       results_, chats_, projects_, empty_, refresh_note_, controls_}) {
    column->addWidget(part);
  }
}

QString ChatsPage::summary() const { return summary_->text(); }

void ChatsPage::refresh() {
  const AppSnapshot& snapshot = model_.state();
  const ModelState& s = model_.fields();
  const bool projects_scope = panel_.library_scope() == LibraryScope::projects;
  const PageState& page = projects_scope ? snapshot.project_page : snapshot.chat_page;
  const std::vector<ChatSearchResult> results = model_.displayed_search_results();
  const std::vector<ChatProjectGroup> projects = projects_scope ? model_.projects() : std::vector<ChatProjectGroup>{};
  const bool searching = !projects_scope && is_search(page.query);
  const bool refreshing = searching && page.loading && !results.empty();
  const std::int64_t shown_total =
      refreshing ? std::max<std::int64_t>(page.total, std::int64_t(results.size())) : page.total;
  const std::int64_t page_size = shown_page_size(page);

  scope_->set_current(projects_scope ? 1 : 0);
  field_->setPlaceholderText(projects_scope ? QStringLiteral("Search projects") : QStringLiteral("Search messages"));
  field_->set_name(projects_scope ? QStringLiteral("Search projects") : QStringLiteral("Search chats"));
  field_->set_query(qs(projects_scope ? s.project_query : s.query));
  filter_->setVisible(!projects_scope);
  filter_->set_current(int(s.filter));

  if (!page.loading || refreshing) {
    summary_->setText(projects_scope ? counted(shown_total, QStringLiteral("project"), QStringLiteral("projects"))
                      : searching    ? search_summary(page, results.size())
                                     : counted(shown_total, QStringLiteral("chat"), QStringLiteral("chats")));
  } else {
    summary_->setText(searching ? QStringLiteral("Searching\u2026") : QStringLiteral("Loading\u2026"));
  }
  notices_->setVisible(!page.loading && searching);
  if (notices_->isVisibleTo(this)) notices_->set(model_.search_notices());

  enum class Main { skeleton, failure, results, chats, projects, empty } main;
  if (page.loading && !refreshing) main = Main::skeleton;
  else if (page.error) main = Main::failure;
  else if (searching) main = results.empty() ? Main::empty : Main::results;
  else if (!projects_scope) main = snapshot.chats.empty() ? Main::empty : Main::chats;
  else main = projects.empty() ? Main::empty : Main::projects;

  skeleton_->setVisible(main == Main::skeleton);
  failure_->setVisible(main == Main::failure);
  results_->setVisible(main == Main::results);
  chats_->setVisible(main == Main::chats);
  projects_->setVisible(main == Main::projects);
  empty_->setVisible(main == Main::empty);
  switch (main) {
    case Main::skeleton:
      skeleton_->set(searching        ? QStringLiteral("Searching messages\u2026")
                     : projects_scope ? QStringLiteral("Loading projects\u2026")
                                      : QStringLiteral("Loading chats\u2026"),
                     page_size, projects_scope ? ListSkeletonStyle::project : ListSkeletonStyle::chat);
      break;
    case Main::failure: failure_->set(*page.error, projects_scope); break;
    case Main::results: results_->set(results, qs(page.query)); break;
    case Main::chats: chats_->set_chats(snapshot.chats, true, true); break;
    case Main::projects: show_projects(projects); break;
    case Main::empty: {
      const QString clear_all = !s.query.empty() || s.filter != ChatFilter::all ? QStringLiteral("Clear search and filters") : QString();
      if (searching) {
        empty_->set(QStringLiteral("No results"), QStringLiteral("Try different words."), clear_all);
      } else if (projects_scope) {
        empty_->set(QStringLiteral("No matching chats"), QStringLiteral("Try another title, project, or agent."),
                    s.project_query.empty() ? QString() : QStringLiteral("Clear search"));
      } else if (snapshot.catalog_total != 0) {
        empty_->set(QStringLiteral("No matching chats"), QStringLiteral("Try another title, project, or agent."), clear_all);
      } else {
        empty_->set(QStringLiteral("No chats yet"), QStringLiteral("Codex and Claude Code chats appear here after discovery."), clear_all);
      }
      break;
    }
  }
  refresh_note_->setVisible(refreshing);
  controls_->setVisible(page.loading || page.total > page_size);
  controls_->set(page.number, shown_total, page_size);
}

void ChatsPage::show_projects(const std::vector<ChatProjectGroup>& projects) {
  if (projects == shown_projects_) return;
  shown_projects_ = projects;
  QLayout* column = projects_->layout();
  kit::clear(column);
  for (const ChatProjectGroup& project : projects) {
    auto* row = new ProjectListRow([this](const ChatProjectGroup& p) { model_.show_project(p.id); }, projects_);
    row->set_project(project);
    column->addWidget(row);
  }
}

}  // namespace norvane::ui
