#include "ui/views/chat_list.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <unordered_set>

#include "ui/model/app_model.h"
#include "ui/views/accessible_text.h"
#include "ui/views/brand.h"
#include "ui/views/symbol_view.h"
#include "ui/views/view_kit.h"

namespace norvane::ui {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QWidget* symbol_and_text(const QString& symbol, int symbol_size, QLabel* text, QWidget* parent, Tone tone) {
  auto* holder = new QWidget(parent);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(3);
  row->addWidget(new SymbolView(symbol, symbol_size, tone, holder));
  text->setParent(holder);
  row->addWidget(text, 1);
  return holder;
}


}  // namespace

ChatIndex index_by_id(const std::vector<Chat>& chats) {
  ChatIndex index;
  index.reserve(chats.size());
  // The first chat of an id wins: ids are unique on a page, and a repeat must not crash.
  for (const Chat& chat : chats) index.emplace(chat.id, &chat);
  return index;
}

std::optional<std::string> root_title(const Chat& chat, const ChatIndex& chats) {
  if (!chat.is_subagent()) return std::nullopt;
  const Chat* current = &chat;
  std::unordered_set<std::string_view> visited{chat.id};
  while (auto parent_id = current->parent_chat_id()) {
    auto parent = chats.find(*parent_id);
    if (parent == chats.end() || !visited.insert(parent->second->id).second) break;
    current = parent->second;
  }
  return current->title;
}

PlainLabel* separator_label(QWidget* parent) {
  auto* dot = new PlainLabel(QStringLiteral("\u00b7"), parent);
  dot->set_tone(Tone::tertiary);
  return dot;
}

SourceBadge::SourceBadge(QWidget* parent) : QWidget(parent) {
  setFixedSize(26, chat_list_metrics::icon_height);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SourceBadge::set_source(AgentSource source) {
  if (source == source_) return;
  source_ = source;
  update();
}

void SourceBadge::paintEvent(QPaintEvent*) {
  // A missing mark leaves an empty badge of the same size.
  const auto path = assets::url(QString::fromUtf8(chat_icon_asset_name(source_)), QStringLiteral("svg"));
  if (!path) return;
  QSvgRenderer renderer(*path);
  QSizeF size = renderer.defaultSize().scaled(this->size(), Qt::KeepAspectRatio);
  const qreal ratio = devicePixelRatioF();
  QImage image((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  QPainter shape(&image);
  shape.setRenderHint(QPainter::Antialiasing);
  renderer.render(&shape, QRectF(QPointF(0, 0), size));
  shape.setCompositionMode(QPainter::CompositionMode_SourceIn);
  QColor tint = brand::clay();
  tint.setAlphaF(0.78f);
  shape.fillRect(QRectF(QPointF(0, 0), size), tint);
  shape.end();
  QPainter painter(this);
  painter.drawImage(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), image);
}

ChatContextLabel::ChatContextLabel(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(3);
  icon_ = new SymbolView(QString(), 11, Tone::secondary, this);
  text_ = new ElidedLabel(Qt::ElideMiddle, this);
  row->addWidget(icon_);
  row->addWidget(text_, 1);
}

void ChatContextLabel::set(const ProjectInfo& project, bool shows_icon) {
  const auto image = project.context_system_image();
  icon_->setVisible(shows_icon && image.has_value());
  if (image) icon_->set_name(qs(*image));
  text_->set_full_text(qs(project.display_name()));
}

ChatRow::ChatRow(AppModel& model, QWidget* parent) : FlatButton(parent), model_(model) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  setMinimumHeight(chat_list_metrics::row_min_height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  badge_ = new SourceBadge(this);
  row->addWidget(badge_);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  auto* title_line = new QHBoxLayout;
  title_line->setSpacing(6);
  title_ = new ClampedLabel(2, this);
  auto* tag_text = new PlainLabel(QStringLiteral("Sub-agent"));
  tag_text->set_font_size(10, QFont::Medium);
  tag_text->set_tone(Tone::secondary);
  subagent_tag_ = symbol_and_text(QStringLiteral("arrow.triangle.branch"), 10, tag_text, this, Tone::secondary);
  title_line->addWidget(title_, 1);
  title_line->addWidget(subagent_tag_);
  title_line->addSpacing(6);
  texts->addLayout(title_line);

  subagent_line_ = new QWidget(this);
  auto* sub = new QHBoxLayout(subagent_line_);
  sub->setContentsMargins(0, 0, 0, 0);
  sub->setSpacing(5);
  path_text_ = new ElidedLabel(Qt::ElideRight);
  path_ = symbol_and_text(QStringLiteral("arrow.triangle.branch"), 11, path_text_, subagent_line_, Tone::secondary);
  nickname_separator_ = separator_label(subagent_line_);
  nickname_ = new PlainLabel(subagent_line_);
  branch_separator_ = separator_label(subagent_line_);
  branch_ = new ElidedLabel(Qt::ElideRight, subagent_line_);
  for (QWidget* part : std::initializer_list<QWidget*>{path_, nickname_separator_, nickname_, branch_separator_, branch_}) {
    sub->addWidget(part, part == path_ || part == branch_ ? 1 : 0);
  }
  texts->addWidget(subagent_line_);

  context_line_ = new QWidget(this);
  auto* context = new QHBoxLayout(context_line_);
  context->setContentsMargins(0, 0, 0, 0);
  context->setSpacing(6);
  root_ = new ElidedLabel(Qt::ElideRight, context_line_);
  root_separator_ = separator_label(context_line_);
  project_ = new ChatContextLabel(context_line_);
  archive_separator_ = separator_label(context_line_);
  auto* archived_text = new PlainLabel(QStringLiteral("Archived"));
  archived_ = symbol_and_text(QStringLiteral("archivebox"), 11, archived_text, context_line_, Tone::secondary);
  archived_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  context->addWidget(root_, 1);
  context->addWidget(root_separator_);
  context->addWidget(project_, 1);
  context->addWidget(archive_separator_);
  context->addWidget(archived_);
  texts->addWidget(context_line_);
  for (PlainLabel* label : {static_cast<PlainLabel*>(path_text_), nickname_, static_cast<PlainLabel*>(branch_),
                            static_cast<PlainLabel*>(root_), static_cast<PlainLabel*>(project_->text()), archived_text}) {
    label->set_font_size(11);
    label->set_tone(Tone::secondary);
  }
  row->addLayout(texts, 1);

  QColor chevron = brand::clay();
  chevron.setAlphaF(0.72f);
  row->addWidget(new SymbolView(QStringLiteral("chevron.right"), 10, chevron, this));
}

void ChatRow::set(const Chat& chat, bool show_project, bool show_agent_path, std::optional<std::string> root_title) {
  chat_ = chat;
  badge_->set_source(chat.source);
  const QString title = qs(chat.visible_title());
  title_->set_full_text(title);
  title_->set_font_size(model_.fields().large_text ? 16 : 13, QFont::Medium);
  title_->setMaximumHeight(title_->fontMetrics().lineSpacing() * 2 + 1);
  const bool subagent = chat.is_subagent();
  subagent_tag_->setVisible(subagent);

  const auto path = chat.relative_agent_path();
  const auto nickname = chat.agent_nickname();
  const auto branch = chat.revision.context_name();
  const bool path_shown = show_agent_path && path.has_value();
  subagent_line_->setVisible(subagent && (show_agent_path || nickname.has_value()));
  path_->setVisible(path_shown);
  if (path) path_text_->set_full_text(qs(*path));
  nickname_separator_->setVisible(nickname && path_shown);
  nickname_->setVisible(nickname.has_value());
  if (nickname) nickname_->setText(qs(*nickname));
  branch_separator_->setVisible(branch.has_value());
  branch_->setVisible(branch.has_value());
  if (branch) branch_->set_full_text(qs(*branch));

  const bool archived = chat.visible_archive_status() == ArchiveStatus::archived;
  const bool root_shown = subagent && show_agent_path && root_title.has_value();
  context_line_->setVisible((subagent && show_agent_path) || show_project || archived);
  root_->setVisible(root_shown);
  if (root_title) root_->set_full_text(qs(*root_title));
  root_separator_->setVisible(root_shown && show_project);
  project_->setVisible(show_project);
  project_->set(chat.project, false);
  archive_separator_->setVisible(archived && show_project);
  archived_->setVisible(archived);

  const QString details = qs(chat.project.detail_name()) + '\n' + qs(chat.id);
  // The name starts with the title already: in the description too, a long one is heard twice.
  set_data_tooltip(this, title + '\n' + details, details);
  set_accessible_name(this, qs(chat.accessibility_summary(model_.state().upload_all())));
}

QString ChatRow::title_line() const { return title_->full_text() + (subagent_tag_->isVisibleTo(this) ? " Sub-agent" : ""); }

QString ChatRow::subagent_line() const {
  if (!subagent_line_->isVisibleTo(this)) return {};
  QStringList parts;
  for (const auto& [widget, text] : {std::pair<QWidget*, QString>{path_, path_text_->full_text()},
                                    {nickname_separator_, QStringLiteral("\u00b7")}, {nickname_, nickname_->text()},
                                    {branch_separator_, QStringLiteral("\u00b7")}, {branch_, branch_->full_text()}}) {
    if (widget->isVisibleTo(this)) parts << text;
  }
  return parts.join(' ');
}

QString ChatRow::context_line() const {
  if (!context_line_->isVisibleTo(this)) return {};
  QStringList parts;
  for (const auto& [widget, text] : {std::pair<QWidget*, QString>{root_, root_->full_text()},
                                    {root_separator_, QStringLiteral("\u00b7")}, {project_, project_->text()->full_text()},
                                    {archive_separator_, QStringLiteral("\u00b7")}, {archived_, QStringLiteral("Archived")}}) {
    if (widget->isVisibleTo(this)) parts << text;
  }
  return parts.join(' ');
}

ChatList::ChatList(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(chat_list_metrics::spacing);
}

void ChatList::set_chats(const std::vector<Chat>& chats, bool show_project, bool show_agent_path) {
  const ChatIndex index = index_by_id(chats);
  auto* column = static_cast<QVBoxLayout*>(layout());
  std::map<std::string, ChatRow*> kept;
  int position = 0;
  for (const Chat& chat : chats) {
    if (kept.count(chat.id)) continue;
    ChatRow* row = nullptr;
    if (auto found = rows_.find(chat.id); found != rows_.end()) {
      row = found->second;
      rows_.erase(found);
      column->removeWidget(row);
    } else {
      row = new ChatRow(model_, this);
      connect(row, &QAbstractButton::clicked, this, [this, row] {
        if (action_) action_(row->chat());
      });
    }
    row->set(chat, show_project, show_agent_path, root_title(chat, index));
    column->insertWidget(position++, row);
    // A row added to a list on show would only be shown on the next turn of the event loop, and
    // until then the list measures without it.
    row->setVisible(true);
    kept.emplace(chat.id, row);
  }
  for (auto& [id, row] : rows_) {
    column->removeWidget(row);
    kit::retire(row);
  }
  rows_ = std::move(kept);
}

std::vector<ChatRow*> ChatList::rows() const {
  std::vector<ChatRow*> out;
  for (int i = 0; i < layout()->count(); ++i) {
    if (auto* row = dynamic_cast<ChatRow*>(layout()->itemAt(i)->widget())) out.push_back(row);
  }
  return out;
}

ChatSearchField::ChatSearchField(const QString& placeholder, OnEdit on_edit, QWidget* parent) : QLineEdit(parent) {
  setPlaceholderText(placeholder);
  set_name(QStringLiteral("Search chats"));
  setClearButtonEnabled(false);
  connect(this, &QLineEdit::textEdited, this, [on_edit = std::move(on_edit)](const QString& text) {
    if (on_edit) on_edit(text);
  });
}

void ChatSearchField::set_name(const QString& name) { set_accessible_name(this, name); }

void ChatSearchField::set_query(const QString& text) {
  if (text != this->text()) setText(text);
}

}  // namespace norvane::ui
