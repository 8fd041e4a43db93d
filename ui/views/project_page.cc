#include "ui/views/project_page.h"

#include <QVBoxLayout>

#include "ui/views/chat_list.h"
#include "ui/views/empty_with_action.h"
#include "ui/views/notice_rows.h"
#include "ui/views/page_failure_view.h"
#include "ui/views/page_query.h"
#include "ui/views/plain_label.h"
#include "ui/views/project_rows.h"
#include "ui/views/search_result_list.h"
#include "ui/views/skeleton_slot.h"

namespace norvane::ui {
namespace {
QString qs(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

ProjectPage::ProjectPage(Panel& panel, QWidget* parent) : PanelPage(parent), model_(panel.model()) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  field_ = new ChatSearchField(QStringLiteral("Search messages in this project"),
                               [this](const QString& text) { model_.update_project_search(text.toStdString()); }, this);
  field_->set_name(QStringLiteral("Search messages in this project"));
  summary_ = small_note(this);
  notices_ = new NoticeRows(this);
  skeleton_ = new SkeletonSlot(this);
  failure_ = new PageFailureView(this);
  results_ = new SearchResultList(model_, [this](const ChatSearchResult& hit) { model_.show(hit.chat, Page::project); }, this);
  chats_ = new ChatList(model_, this);
  chats_->set_action([this](const Chat& chat) { model_.show(chat, Page::project); });
  empty_ = new EmptyWithAction([this] { model_.update_project_search(""); }, this);
  refresh_note_ = small_note(this);
  refresh_note_->setText(QStringLiteral("Searching\u2026"));
  controls_ = new PageControls(this);
  controls_->set_on_change([this](std::int64_t page) { model_.set_chat_page(page); });
  for (QWidget* part : std::initializer_list<QWidget*>{field_, summary_, notices_, skeleton_, failure_, results_, chats_,
                                                       empty_, refresh_note_, controls_}) {
    column->addWidget(part);
  }
}

QString ProjectPage::summary() const { return summary_->text(); }

void ProjectPage::refresh() {
  for (QWidget* part : std::initializer_list<QWidget*>{notices_, skeleton_, failure_, results_, chats_, empty_, refresh_note_}) {
    part->hide();
  }
  if (model_.fields().selected_search_project_name) refresh_narrowed();
  else refresh_standard();
}

void ProjectPage::refresh_standard() {
  const AppSnapshot& snapshot = model_.state();
  const PageState& page = snapshot.chat_page;
  const bool searching = is_search(page.query);
  const std::int64_t page_size = shown_page_size(page);
  const std::vector<ChatSearchResult> no_results;
  const std::vector<ChatSearchResult>& results = snapshot.search_results ? *snapshot.search_results : no_results;
  const std::vector<Chat>& chats = model_.project_matches();

  field_->show();
  field_->set_query(qs(model_.fields().project_chat_query));
  if (page.loading) summary_->setText(searching ? QStringLiteral("Searching\u2026") : QStringLiteral("Loading\u2026"));
  else if (searching) summary_->setText(search_summary(page, results.size()));
  else summary_->setText(grouped(std::int64_t(chats.size())) + QStringLiteral(" of ") +
                         counted(page.total, QStringLiteral("chat"), QStringLiteral("chats")));
  if (!page.loading && searching) {
    notices_->set(snapshot.search_notices);
    notices_->show();
  }
  if (page.loading) {
    skeleton_->set(searching ? QStringLiteral("Searching messages\u2026") : QStringLiteral("Loading chats\u2026"), page_size,
                   ListSkeletonStyle::chat);
    skeleton_->show();
  } else if (page.error) {
    failure_->set(*page.error, false);
    failure_->show();
  } else if (searching && !results.empty()) {
    results_->set(results, qs(page.query));
    results_->show();
  } else if (!searching && !chats.empty()) {
    chats_->set_chats(chats, false, true);
    chats_->show();
  } else {
    const QString button = model_.fields().project_chat_query.empty() ? QString() : QStringLiteral("Clear search");
    if (searching) empty_->set(QStringLiteral("No matching messages"), QStringLiteral("Try different words."), button);
    else empty_->set(QStringLiteral("No matching chats"), QStringLiteral("Try another title or agent."), button);
    empty_->show();
  }
  controls_->setVisible(page.loading || page.total > page_size);
  controls_->set(page.number, page.total, page_size);
}

void ProjectPage::refresh_narrowed() {
  const PageState& page = model_.state().chat_page;
  const std::vector<ChatSearchResult> results = model_.displayed_search_results();
  const bool refreshing = page.loading && !results.empty();
  const std::int64_t shown_total =
      refreshing ? std::max<std::int64_t>(page.total, std::int64_t(results.size())) : page.total;
  const std::int64_t page_size = shown_page_size(page);

  field_->hide();
  if (page.loading && results.empty()) summary_->setText(QStringLiteral("Searching\u2026"));
  else summary_->setText(search_summary(page, results.size()));
  if (page.loading && results.empty()) {
    skeleton_->set(QStringLiteral("Searching messages\u2026"), page_size, ListSkeletonStyle::chat);
    skeleton_->show();
  } else if (page.error) {
    failure_->set(*page.error, false);
    failure_->show();
  } else if (!results.empty()) {
    results_->set(results, qs(model_.fields().project_chat_query));
    results_->show();
  } else {
    empty_->set(QStringLiteral("No matching messages"), QStringLiteral("No results were found here."), QString());
    empty_->show();
  }
  refresh_note_->setVisible(refreshing);
  controls_->setVisible(page.loading || shown_total > page_size);
  controls_->set(page.number, shown_total, page_size);
}

}  // namespace norvane::ui
