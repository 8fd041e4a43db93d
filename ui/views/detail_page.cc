#include "ui/views/detail_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/views/chat_list.h"
#include "ui/views/copy_value_button.h"
#include "ui/views/fitted_copy_button.h"
#include "ui/views/rounded_panel.h"
#include "ui/views/view_kit.h"
#include "ui/views/page_controls.h"
#include "ui/views/plain_label.h"
#include "ui/views/project_rows.h"
#include "ui/views/symbol_view.h"
#include "ui/views/symbols.h"

namespace norvane::ui {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

QString archive_status_text(ArchiveStatus status, AgentSource source) {
  const QString agent = qs(name_of(source));
  switch (status) {
    case ArchiveStatus::active: return QStringLiteral("Active in ") + agent;
    case ArchiveStatus::archived: return QStringLiteral("Archived in ") + agent;
    default: return QStringLiteral("Open ") + agent + QStringLiteral(" to check whether this chat is archived.");
  }
}

RelatedSection::RelatedSection(AppModel& model, const QString& title, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(8);
  auto* heading = new QHBoxLayout;
  auto* title_label = new PlainLabel(title, this);
  title_label->set_font_size(12, QFont::DemiBold);
  count_ = new PlainLabel(this);
  count_->set_font_size(11);
  count_->set_tone(Tone::secondary);
  heading->addWidget(title_label);
  heading->addStretch();
  heading->addWidget(count_);
  column->addLayout(heading);
  list_ = new ChatList(model, this);
  list_->set_action([&model](const Chat& chat) { model.show_related(chat); });
  column->addWidget(list_);
}

void RelatedSection::set(const std::vector<Chat>& chats, std::optional<std::int64_t> total) {
  list_->set_chats(chats, false, false);
  if (total) count_->setText(grouped(*total));
  else count_->setText(chats.size() >= 2 ? grouped(std::int64_t(chats.size())) : QString());
  count_->setVisible(!count_->text().isEmpty());
}

QString RelatedSection::count() const { return count_->isVisibleTo(this) ? count_->text() : QString(); }

void RelatedSection::paintEvent(QPaintEvent*) { paint_quaternary_fill(this, 12, 0.4); }

DetailPage::DetailPage(Panel& panel, QWidget* parent) : PanelPage(parent), model_(panel.model()) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  body_ = new QWidget(this);
  outer->addWidget(body_);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(20);

  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  badge_ = new SourceBadge(body_);
  badge_->setFixedSize(30, 30);
  badge_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  header->addWidget(badge_, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  title_ = new PlainLabel(body_);
  title_->set_font_size(21, QFont::DemiBold);
  title_->setWordWrap(true);
  title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  texts->addWidget(title_);
  auto* context = new QHBoxLayout;
  context->setSpacing(6);
  standalone_ = new ChatContextLabel(body_);
  project_button_ = new FittedCopyButton(model_, QStringLiteral("Project"), body_);
  branch_separator_ = separator_label(body_);
  branch_button_ = new FittedCopyButton(model_, QStringLiteral("Branch"), body_);
  context->addWidget(standalone_);
  // Equal stretch shares the line between the two names: a name that fits its share shows whole
  // and leaves the rest to the other, and two long ones each keep half.
  context->addWidget(project_button_, 1);
  context->addWidget(branch_separator_);
  context->addWidget(branch_button_, 1);
  context->addStretch();
  texts->addLayout(context);
  header->addLayout(texts, 1);
  menu_button_ = new QToolButton(body_);
  menu_button_->setAutoRaise(true);
  menu_button_->setFixedSize(24, 24);
  menu_button_->setPopupMode(QToolButton::InstantPopup);
  menu_button_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
  menu_button_->setToolTip(QStringLiteral("More chat details"));
  menu_button_->setAccessibleName(QStringLiteral("More chat details"));
  menu_ = new QMenu(menu_button_);
  menu_button_->setMenu(menu_);
  header->addWidget(menu_button_, 0, Qt::AlignTop);
  column->addLayout(header);

  parent_section_ = new RelatedSection(model_, QStringLiteral("Parent task"), body_);
  subagents_ = new RelatedSection(model_, QStringLiteral("Sub-agents"), body_);
  subagent_pages_ = new PageControls(body_);
  subagent_pages_->set_on_change([this](std::int64_t page) { model_.set_related_page(page); });
  column->addWidget(parent_section_);
  column->addWidget(subagents_);
  column->addWidget(subagent_pages_);

  // Related chats and the storage box sit on the same faint rounded fill.
  storage_box_ = new RoundedPanel(12, [] { return quaternary_fill(0.4); }, body_);
  auto* storage_column = new QVBoxLayout(storage_box_);
  storage_column->setContentsMargins(16, 16, 16, 16);
  storage_column->setSpacing(12);
  auto* storage_row = new QHBoxLayout;
  storage_symbol_ = new SymbolView(QStringLiteral("internaldrive"), 14, Tone::primary, storage_box_);
  storage_ = new PlainLabel(storage_box_);
  storage_row->addWidget(storage_symbol_);
  storage_row->addWidget(storage_, 1);
  storage_column->addLayout(storage_row);
  archive_divider_ = kit::divider(storage_box_);
  storage_column->addWidget(archive_divider_);
  archive_row_ = new QWidget(storage_box_);
  auto* archive_line = new QHBoxLayout(archive_row_);
  archive_line->setContentsMargins(0, 0, 0, 0);
  archive_symbol_ = new SymbolView(QStringLiteral("bubble.left"), 14, Tone::primary, archive_row_);
  archive_ = new PlainLabel(archive_row_);
  archive_->setWordWrap(true);
  archive_line->addWidget(archive_symbol_);
  archive_line->addWidget(archive_, 1);
  storage_column->addWidget(archive_row_);
  column->addWidget(storage_box_);

  restore_note_ = new PlainLabel(body_);
  restore_note_->set_tone(Tone::secondary);
  restore_note_->setWordWrap(true);
  column->addWidget(restore_note_);
}

QString DetailPage::title() const { return body_->isVisibleTo(this) ? title_->text() : QString(); }
QString DetailPage::storage() const { return storage_->text(); }
QString DetailPage::archive() const { return archive_row_->isVisibleTo(body_) ? archive_->text() : QString(); }
QString DetailPage::restore_note() const { return restore_note_->isVisibleTo(body_) ? restore_note_->text() : QString(); }

void DetailPage::refresh() {
  const auto selected = model_.selected();
  body_->setVisible(selected.has_value());
  if (!selected) return;
  const Chat& chat = *selected;
  const AppSnapshot& snapshot = model_.state();

  badge_->set_source(chat.source);
  badge_->setToolTip(QStringLiteral("Created in ") + qs(name_of(chat.source)));
  title_->setText(qs(chat.visible_title()));

  const bool standalone = chat.project.kind() == ProjectInfo::Kind::standalone;
  standalone_->setVisible(standalone);
  project_button_->setVisible(!standalone);
  if (standalone) standalone_->set(chat.project, true);
  project_button_->set_label(qs(chat.project.display_name()));
  project_button_->set_value(qs(chat.project.detail_name()));
  const auto branch = chat.revision.context_name();
  branch_separator_->setVisible(branch.has_value());
  branch_button_->setVisible(branch.has_value());
  if (branch) {
    branch_button_->set_label(qs(*branch), symbols::icon(QStringLiteral("arrow.triangle.branch"), 12,
                                                         brand::tone(Tone::secondary, current_scheme())));
    branch_button_->set_value(qs(*branch));
  }

  menu_button_->setIcon(symbols::icon(QStringLiteral("ellipsis.circle"), 16, brand::tone(Tone::primary, current_scheme())));
  menu_->clear();
  const QIcon copy_icon = symbols::icon(QStringLiteral("doc.on.doc"), 14, brand::tone(Tone::primary, current_scheme()));
  if (const auto commit = chat.revision.commit_hash()) {
    const QString value = qs(*commit);
    menu_->addAction(copy_icon, button_text(QStringLiteral("Copy commit \u00b7 ") + value.left(8)), this,
                     [this, value] { copy_value(model_, QStringLiteral("Commit"), value); });
  }
  const QString id = qs(chat.id);
  menu_->addAction(copy_icon, QStringLiteral("Copy chat ID"), this, [this, id] { copy_value(model_, QStringLiteral("Chat ID"), id); });

  const RelatedChats& related = snapshot.related;
  parent_section_->setVisible(related.parent.has_value());
  if (related.parent) parent_section_->set({*related.parent}, std::nullopt);
  subagents_->setVisible(!related.chats.empty());
  if (!related.chats.empty()) subagents_->set(related.chats, related.page.total);
  subagent_pages_->setVisible(!related.chats.empty() && related.page.size < related.page.total);
  subagent_pages_->set(related.page.number, related.page.total, related.page.size);

  storage_symbol_->set_name(chat.local ? QStringLiteral("internaldrive") : QStringLiteral("internaldrive.badge.xmark"));
  storage_->setText(qs(chat.storage_status(snapshot.upload_all())));
  const auto archive = chat.visible_archive_status();
  archive_divider_->setVisible(archive.has_value());
  archive_row_->setVisible(archive.has_value());
  if (archive) {
    archive_->setText(archive_status_text(*archive, chat.source));
    archive_symbol_->set_name(*archive == ArchiveStatus::active     ? QStringLiteral("bubble.left")
                              : *archive == ArchiveStatus::archived ? QStringLiteral("archivebox")
                                                                    : QStringLiteral("questionmark.circle"));
  }
  restore_note_->setVisible(!chat.local);
  restore_note_->setText(chat.uploaded ? QStringLiteral("To restore this chat, ask your agent to restore it from Norvane.")
                                       : QStringLiteral("No copy available."));
}

}  // namespace norvane::ui
