#include "ui/views/search_result_list.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/model/app_model.h"
#include "ui/views/accessible_text.h"
#include "ui/views/chat_list.h"
#include "ui/views/view_kit.h"
#include "ui/views/plain_label.h"
#include "ui/views/symbol_view.h"

namespace norvane::ui {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

std::string worktree_label(const RevisionInfo& revision) {
  const auto context = revision.context_name();
  if (!context) return "Worktree unavailable";
  if (*context == "main") return "Project checkout \u00b7 main";
  return "Worktree \u00b7 " + *context;
}

QString match_count_text(std::size_t count) {
  return QString::number(count) + (count == 1 ? QStringLiteral(" match") : QStringLiteral(" matches"));
}

std::size_t SearchWorktreeGroup::match_count() const {
  std::size_t count = 0;
  for (const auto& chat : chats) count += chat.matches.size();
  return count;
}

std::vector<ChatSearchResult> SearchWorktreeGroup::hits() const {
  std::vector<ChatSearchResult> out;
  for (const auto& chat : chats) out.insert(out.end(), chat.matches.begin(), chat.matches.end());
  return out;
}

std::size_t SearchProjectGroup::match_count() const {
  std::size_t count = 0;
  for (const auto& worktree : worktrees) count += worktree.match_count();
  return count;
}

std::vector<ChatSearchResult> SearchProjectGroup::hits() const {
  std::vector<ChatSearchResult> out;
  for (const auto& worktree : worktrees) {
    auto more = worktree.hits();
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

std::vector<SearchProjectGroup> group_search_results(const std::vector<ChatSearchResult>& results) {
  std::vector<SearchProjectGroup> projects;
  // One page of hits: linear searches over the groups built so far are enough.
  for (const ChatSearchResult& hit : results) {
    const std::string project_id = hit.chat.project.id();
    const std::string path = hit.chat.worktree_path.value_or("");
    auto project = std::find_if(projects.begin(), projects.end(), [&](const auto& p) { return p.id == project_id; });
    if (project == projects.end()) {
      projects.push_back({project_id, hit.chat.project.display_name(), {}});
      project = projects.end() - 1;
    }
    auto worktree = std::find_if(project->worktrees.begin(), project->worktrees.end(),
                                 [&](const auto& w) { return w.path == path; });
    if (worktree == project->worktrees.end()) {
      project->worktrees.push_back({path, worktree_label(hit.chat.revision), {}});
      worktree = project->worktrees.end() - 1;
    }
    auto chat = std::find_if(worktree->chats.begin(), worktree->chats.end(),
                             [&](const auto& c) { return c.chat.id == hit.chat.id; });
    if (chat == worktree->chats.end()) worktree->chats.push_back({hit.chat, {hit}});
    else chat->matches.push_back(hit);
  }
  return projects;
}

ExcerptView::ExcerptView(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ExcerptView::set(const QString& excerpt, const std::vector<TextRange>& bold, int pixel_size) {
  text_ = excerpt;
  bold_ = bold;
  pixel_size_ = pixel_size;
  // Painted text is invisible to screen readers otherwise.
  set_accessible_name(this, excerpt);
  QFont font = this->font();
  font.setPixelSize(pixel_size);
  setFont(font);
  updateGeometry();
  update();
}

int ExcerptView::heightForWidth(int) const { return QFontMetrics(font()).lineSpacing() * 2; }

QSize ExcerptView::sizeHint() const { return {200, heightForWidth(200)}; }

void ExcerptView::paintEvent(QPaintEvent*) {
  QTextLayout layout(text_, font());
  QList<QTextLayout::FormatRange> formats;
  QTextCharFormat strong;
  strong.setFontWeight(QFont::Bold);
  for (const TextRange& range : bold_) formats.append({static_cast<int>(range.start), static_cast<int>(range.length), strong});
  layout.setFormats(formats);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal y = 0;
  for (int lines = 0; lines < 2; ++lines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width());
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  layout.draw(&painter, QPointF(0, 0));
}

SearchHitRow::SearchHitRow(const ChatSearchResult& hit, const QString& query, bool large_text, int indentation,
                           QWidget* parent)
    : FlatButton(parent), hit_(hit) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(indentation, 0, 0, 0);
  row->setSpacing(8);
  auto* badge = new SourceBadge(this);
  badge->set_source(hit.chat.source);
  badge->setFixedSize(20, 22);  // the row badge at 0.78
  row->addWidget(badge, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  auto* title_line = new QHBoxLayout;
  title_line->setSpacing(5);
  auto* title = new ElidedLabel(Qt::ElideRight, this);
  title->set_font_size(12, QFont::Medium);
  title->set_full_text(qs(hit.chat.visible_title()));
  title_line->addWidget(title, 1);
  if (auto nickname = hit.chat.agent_nickname()) {
    auto* nick = new PlainLabel(QStringLiteral("\u00b7 ") + qs(*nickname), this);
    nick->set_font_size(12, QFont::Medium);
    nick->set_tone(Tone::secondary);
    title_line->addWidget(nick);
  }
  title_line->addSpacing(6);
  texts->addLayout(title_line);
  excerpt_ = new ExcerptView(this);
  const QString excerpt = search_result_excerpt(qs(hit.text), query);
  excerpt_->set(excerpt, highlighted_ranges(excerpt, query), large_text ? 15 : 12);
  texts->addWidget(excerpt_);
  meta_ = new PlainLabel(search_result_date(qs(hit.timestamp)) + QStringLiteral(" \u00b7 ") +
                             search_result_role(qs(hit.role)),
                         this);
  meta_->set_font_size(10);
  meta_->set_tone(Tone::secondary);
  texts->addWidget(meta_);
  row->addLayout(texts, 1);
  // A screen reader reads the row as one button: the chat, the excerpt, when and who.
  setAccessibleName(title->full_text() + QStringLiteral(", ") + excerpt + QStringLiteral(", ") + meta_->text());
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QString SearchHitRow::meta() const { return meta_->text(); }

SearchGroupHeader::SearchGroupHeader(const QString& name, const QString& symbol, std::size_t matches, QWidget* parent)
    : FlatButton(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(new SymbolView(symbol, 13, Tone::secondary, this));
  auto* title = new ElidedLabel(Qt::ElideMiddle, this);
  title->setObjectName(QStringLiteral("name"));
  title->set_font_size(13, QFont::Medium);
  title->set_full_text(name);
  row->addWidget(title, 1);
  auto* count = new PlainLabel(match_count_text(matches), this);
  count->setObjectName(QStringLiteral("count"));
  count->set_font_size(10);
  count->set_tone(Tone::secondary);
  row->addWidget(count);
  row->addWidget(new SymbolView(QStringLiteral("chevron.right"), 10, Tone::tertiary, this));
  setAccessibleName(name);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QString SearchGroupHeader::name() const { return findChild<ElidedLabel*>(QStringLiteral("name"))->full_text(); }
QString SearchGroupHeader::count() const { return findChild<PlainLabel*>(QStringLiteral("count"))->text(); }

SearchResultList::SearchResultList(AppModel& model, Action action, QWidget* parent)
    : QWidget(parent), model_(model), action_(std::move(action)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
}

void SearchResultList::set(const std::vector<ChatSearchResult>& results, const QString& query) {
  const ModelState& s = model_.fields();
  if (built_ && results == results_ && query == query_ && s.selected_search_project_name == shown_project_ &&
      s.selected_worktree_path == shown_worktree_ && s.large_text == shown_large_text_) {
    return;
  }
  results_ = results;
  query_ = query;
  shown_project_ = s.selected_search_project_name;
  shown_worktree_ = s.selected_worktree_path;
  shown_large_text_ = s.large_text;
  built_ = true;
  rebuild();
}

void SearchResultList::rebuild() {
  // The new hits go into a new holder and the old one is retired whole: every widget is made
  // inside its parent and none is deleted while the accessibility bridge may still ask about it.
  kit::retire(content_);
  content_ = new QWidget(this);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(18);
  layout()->addWidget(content_);

  const auto projects = group_search_results(results_);
  const auto hit_row = [this](const ChatSearchResult& hit, int indentation, QWidget* parent) {
    auto* row = new SearchHitRow(hit, query_, shown_large_text_, indentation, parent);
    connect(row, &QAbstractButton::clicked, this, [this, row] {
      if (action_) action_(row->hit());
    });
    return row;
  };
  const auto group_box = [column](int spacing) {
    auto* box = new QWidget(column->parentWidget());
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(spacing);
    column->addWidget(box);
    return box;
  };
  if (!shown_project_) {
    for (const SearchProjectGroup& project : projects) {
      QWidget* box = group_box(11);
      auto* header = new SearchGroupHeader(qs(project.name), QStringLiteral("folder"), project.match_count(), box);
      connect(header, &QAbstractButton::clicked, this, [this, project] {
        model_.show_search_project(project.id, project.name, project.hits());
      });
      box->layout()->addWidget(header);
      for (const auto& worktree : project.worktrees) {
        for (const auto& chat : worktree.chats) box->layout()->addWidget(hit_row(chat.matches.front(), 24, box));
      }
      box->layout()->addWidget(kit::divider(box));
    }
    return;
  }
  if (projects.empty()) return;
  const SearchProjectGroup& project = projects.front();
  if (!shown_worktree_) {
    for (const SearchWorktreeGroup& worktree : project.worktrees) {
      QWidget* box = group_box(9);
      auto* header =
          new SearchGroupHeader(qs(worktree.name), QStringLiteral("folder.badge.gearshape"), worktree.match_count(), box);
      connect(header, &QAbstractButton::clicked, this, [this, worktree] {
        model_.show_search_worktree(worktree.path, worktree.name, worktree.hits());
      });
      box->layout()->addWidget(header);
      for (const auto& chat : worktree.chats) box->layout()->addWidget(hit_row(chat.matches.front(), 24, box));
    }
    column->addWidget(kit::divider(content_));
    return;
  }
  if (project.worktrees.empty()) return;
  for (const ChatSearchResult& hit : project.worktrees.front().hits()) column->addWidget(hit_row(hit, 0, content_));
}

template <typename T>
std::vector<T*> descendants(const QWidget* root) {
  std::vector<T*> out;
  for (QWidget* child : root->findChildren<QWidget*>()) {
    if (auto* typed = dynamic_cast<T*>(child)) out.push_back(typed);
  }
  return out;
}

std::vector<SearchGroupHeader*> SearchResultList::headers() const {
  return content_ ? descendants<SearchGroupHeader>(content_) : std::vector<SearchGroupHeader*>{};
}

std::vector<SearchHitRow*> SearchResultList::rows() const {
  return content_ ? descendants<SearchHitRow>(content_) : std::vector<SearchHitRow*>{};
}

}  // namespace norvane::ui
