#include "ui/views/panel.h"

#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/records/reader.h"
#include "ui/views/lifecycle_gate.h"
#include "ui/views/panel_layout.h"

namespace norvane::ui {
namespace {
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
}  // namespace

Panel::Panel(AppModel& model, bool show_status_details, QWidget* parent)
    : QWidget(parent), model_(model), show_status_details_(show_status_details) {
  build();
}

Panel::Panel(AppModel& model, const QString& title, Action back, Content content, QWidget* parent)
    : QWidget(parent), model_(model), custom_title_(title), custom_back_(std::move(back)),
      custom_content_(std::move(content)) {
  build();
}

void Panel::build() {
  last_reset_id_ = model_.fields().reset_id;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  gate_ = new LifecycleGate(model_, [this](QWidget* parent) {
    frame_ = new PanelLayout(model_, parent);
    frame_->scroll_area()->viewport()->installEventFilter(this);
    return frame_;
  }, this);
  layout->addWidget(gate_);
  for (auto signal : {&AppModel::snapshotChanged, &AppModel::pageChanged, &AppModel::selectionChanged,
                      &AppModel::searchChanged, &AppModel::cleanupChanged}) {
    connect(&model_, signal, this, &Panel::schedule_refresh);
  }
  refresh();
}

bool Panel::eventFilter(QObject* watched, QEvent* event) {
  // The overview fits its list to the viewport's height, known only once the frame is laid out.
  if (event->type() == QEvent::Resize && frame_ && watched == frame_->scroll_area()->viewport()) {
    const auto* resize = static_cast<QResizeEvent*>(event);
    if (resize->size().height() != resize->oldSize().height()) schedule_refresh();
  }
  return QWidget::eventFilter(watched, event);
}

void Panel::set_dismiss(Action dismiss) { frame_->set_dismiss(std::move(dismiss)); }

void Panel::set_show_status_details(bool shown) {
  if (shown == show_status_details_) return;
  show_status_details_ = shown;
  emit viewStateChanged();
  schedule_refresh();
}

void Panel::report_overview_heights(const std::map<QString, double>& heights) {
  // The newest height counts: a section measured before its content arrived, or the status box
  // before it was expanded, would otherwise leave an empty band or push the list out of view.
  bool changed = false;
  for (const auto& [key, height] : heights) {
    auto [at, added] = overview_heights_.try_emplace(key, height);
    if (added || at->second == height) {
      changed |= added;
      continue;
    }
    at->second = height;
    changed = true;
  }
  if (changed) {
    emit viewStateChanged();
    schedule_refresh();
  }
}

void Panel::set_library_scope(LibraryScope scope) {
  if (scope == library_scope_) return;
  library_scope_ = scope;
  emit viewStateChanged();
  schedule_refresh();
}

int Panel::viewport_height() const { return frame_->scroll_area()->viewport()->height(); }

QString Panel::title() const {
  if (custom_title_) return *custom_title_;
  const ModelState& s = model_.fields();
  switch (s.page) {
    case Page::overview: return QStringLiteral("Norvane");
    case Page::chats: return QStringLiteral("Chats");
    case Page::project:
      if (s.selected_worktree_name) return QString::fromStdString(*s.selected_worktree_name);
      if (s.selected_search_project_name) return QString::fromStdString(*s.selected_search_project_name);
      if (auto project = model_.selected_project()) return QString::fromStdString(project->name);
      return QStringLiteral("Project");
    case Page::settings: return QStringLiteral("Settings");
    case Page::error: return QStringLiteral("Error details");
    case Page::cleanup: return QStringLiteral("Free space");
    case Page::detail: return QStringLiteral("Chat details");
  }
  return {};
}

Panel::Action Panel::back() const {
  if (custom_back_) return *custom_back_;
  if (model_.fields().page == Page::overview) return {};
  return [this] { model_.go_back(); };
}

QString Panel::scroll_reset_id() const {
  const ModelState& s = model_.fields();
  const AppSnapshot& snapshot = model_.state();
  return QStringList{qs(text_of(s.page)),
                     QString::number(snapshot.chat_page.request_id),
                     QString::number(snapshot.project_page.request_id),
                     library_scope_ == LibraryScope::projects ? QStringLiteral("Projects") : QStringLiteral("Chats"),
                     QString::fromStdString(s.query),
                     qs(text_of(s.filter)),
                     QString::fromStdString(s.project_query),
                     QString::fromStdString(s.project_chat_query)}
      .join('|');
}

void Panel::schedule_refresh() {
  if (refresh_pending_) return;
  refresh_pending_ = true;
  QTimer::singleShot(0, this, [this] {
    if (refresh_pending_) refresh();
  });
}

void Panel::refresh() {
  refresh_pending_ = false;
  if (model_.fields().reset_id != last_reset_id_) {
    last_reset_id_ = model_.fields().reset_id;
    if (show_status_details_) {
      show_status_details_ = false;
      emit viewStateChanged();
    }
  }
  PanelPage* view = nullptr;
  if (custom_content_) {
    if (!custom_view_) custom_view_ = custom_content_(*this);
    view = custom_view_;
  } else {
    PanelPage*& slot = pages_[static_cast<std::size_t>(model_.fields().page)];
    if (!slot) slot = build_page_view(model_.fields().page, *this, frame_->page_holder());
    view = slot;
  }
  current_ = view;
  if (view) view->refresh();
  frame_->set_page(title(), back(), scroll_reset_id(), view);
}

}  // namespace norvane::ui
