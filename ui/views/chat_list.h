#pragma once

#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/records/chat.h"
#include "ui/views/flat_button.h"
#include "ui/views/plain_label.h"

namespace norvane::ui {

class AppModel;
class SymbolView;

namespace chat_list_metrics {
inline constexpr int spacing = 8;
inline constexpr int row_min_height = 36;
inline constexpr int icon_height = 28;
}  // namespace chat_list_metrics

using ChatIndex = std::unordered_map<std::string_view, const Chat*>;
ChatIndex index_by_id(const std::vector<Chat>& chats);

// The stored title of the chat a sub-agent descends from, following parent links among the
// chats of the same list; the walk stops at a missing parent or at the first repeated id. None
// for a root chat.
std::optional<std::string> root_title(const Chat& chat, const ChatIndex& chats);

// The agent's mark at the start of a row, tinted like a template image.
class SourceBadge : public QWidget {
 public:
  explicit SourceBadge(QWidget* parent = nullptr);
  void set_source(AgentSource source);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AgentSource source_ = AgentSource::codex;
};

// The project part of a row's context line, with the project's glyph when asked and it has one.
class ChatContextLabel : public QWidget {
 public:
  explicit ChatContextLabel(QWidget* parent = nullptr);
  void set(const ProjectInfo& project, bool shows_icon);
  ElidedLabel* text() const { return text_; }

 private:
  SymbolView* icon_;
  ElidedLabel* text_;
};

// One chat: badge, title (with "Sub-agent"), the sub-agent line, the context line and a chevron.
// Its parts are made once and only re-filled when the chat changes.
class ChatRow : public FlatButton {
 public:
  ChatRow(AppModel& model, QWidget* parent = nullptr);
  void set(const Chat& chat, bool show_project, bool show_agent_path, std::optional<std::string> root_title);
  const Chat& chat() const { return chat_; }

  // What each line shows, for tests: empty when the line is hidden; parts joined by " · ".
  QString title_line() const;
  const ClampedLabel* title_label() const { return title_; }
  QString subagent_line() const;
  QString context_line() const;

 private:
  AppModel& model_;
  Chat chat_;
  SourceBadge* badge_;
  ClampedLabel* title_;
  QWidget* subagent_tag_;
  QWidget* subagent_line_;
  QWidget* path_;
  ElidedLabel* path_text_;
  PlainLabel* nickname_separator_;
  PlainLabel* nickname_;
  PlainLabel* branch_separator_;
  ElidedLabel* branch_;
  QWidget* context_line_;
  ElidedLabel* root_;
  PlainLabel* root_separator_;
  ChatContextLabel* project_;
  PlainLabel* archive_separator_;
  QWidget* archived_;
};

// Chats as rows, 8 apart, in the given order; rows are kept by chat id across updates.
class ChatList : public QWidget {
 public:
  using Action = std::function<void(const Chat&)>;
  ChatList(AppModel& model, QWidget* parent = nullptr);
  void set_action(Action action) { action_ = std::move(action); }
  void set_chats(const std::vector<Chat>& chats, bool show_project = true, bool show_agent_path = true);
  std::vector<ChatRow*> rows() const;

 private:
  AppModel& model_;
  Action action_;
  std::map<std::string, ChatRow*> rows_;
};

// A rounded search field over a caller's text. It reports user edits only and is written only
// when the text differs, so focus and cursor survive snapshots.
class ChatSearchField : public QLineEdit {
 public:
  using OnEdit = std::function<void(const QString&)>;
  ChatSearchField(const QString& placeholder, OnEdit on_edit, QWidget* parent = nullptr);
  // What a reader calls the field: what it searches; "Search chats" unless told otherwise.
  void set_name(const QString& name);
  void set_query(const QString& text);
};

// A dot separating joined parts, in the tertiary style.
PlainLabel* separator_label(QWidget* parent);

}  // namespace norvane::ui
