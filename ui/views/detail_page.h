#pragma once

#include <QMenu>
#include <QToolButton>

#include "ui/views/panel.h"

namespace norvane::ui {

class ChatList;
class FittedCopyButton;
class PageControls;
class PlainLabel;
class SourceBadge;
class SymbolView;
class ChatContextLabel;

// A titled box of related chats (the parent task or the sub-agents) with its count.
class RelatedSection : public QWidget {
 public:
  RelatedSection(AppModel& model, const QString& title, QWidget* parent = nullptr);
  // With a total the count is that total; without one it is the number of chats, from 2 up.
  void set(const std::vector<Chat>& chats, std::optional<std::int64_t> total);
  QString count() const;
  ChatList* list() const { return list_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PlainLabel* count_;
  ChatList* list_;
};

// "Active in Codex", "Archived in Codex" or the invitation to check, with its glyph.
QString archive_status_text(ArchiveStatus status, AgentSource source);

// One chat: title, agent, project and branch (both copyable), where its copies are, its
// archive state, its parent and sub-agents, and a menu that copies the commit or the id.
class DetailPage : public PanelPage {
 public:
  explicit DetailPage(Panel& panel, QWidget* parent = nullptr);
  void refresh() override;

  QWidget* body() const { return body_; }
  QString title() const;
  SourceBadge* badge() const { return badge_; }
  FittedCopyButton* project_button() const { return project_button_; }
  ChatContextLabel* standalone_project() const { return standalone_; }
  FittedCopyButton* branch_button() const { return branch_button_; }
  QToolButton* menu_button() const { return menu_button_; }
  QMenu* menu() const { return menu_; }
  RelatedSection* parent_section() const { return parent_section_; }
  RelatedSection* subagents() const { return subagents_; }
  PageControls* subagent_pages() const { return subagent_pages_; }
  QWidget* storage_box() const { return storage_box_; }
  PlainLabel* title_label() const { return title_; }
  QString storage() const;
  QString archive() const;
  QString restore_note() const;

 private:
  AppModel& model_;
  QWidget* body_;
  SourceBadge* badge_;
  PlainLabel* title_;
  ChatContextLabel* standalone_;
  FittedCopyButton* project_button_;
  PlainLabel* branch_separator_;
  FittedCopyButton* branch_button_;
  QToolButton* menu_button_;
  QMenu* menu_;
  RelatedSection* parent_section_;
  RelatedSection* subagents_;
  PageControls* subagent_pages_;
  QWidget* storage_box_;
  SymbolView* storage_symbol_;
  PlainLabel* storage_;
  QWidget* archive_divider_;
  QWidget* archive_row_;
  SymbolView* archive_symbol_;
  PlainLabel* archive_;
  PlainLabel* restore_note_;
};

}  // namespace norvane::ui
