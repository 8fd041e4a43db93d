#pragma once

#include <QTextLayout>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "ui/records/excerpt.h"
#include "ui/records/pages.h"
#include "ui/views/flat_button.h"

namespace norvane::ui {

class AppModel;

// Search hits grouped by project, then worktree, then chat, each level in the order of its
// first hit.
struct SearchChatGroup {
  Chat chat;
  std::vector<ChatSearchResult> matches;
};
struct SearchWorktreeGroup {
  std::string path;  // empty for chats without a worktree
  std::string name;
  std::vector<SearchChatGroup> chats;
  std::size_t match_count() const;
  std::vector<ChatSearchResult> hits() const;
};
struct SearchProjectGroup {
  std::string id;
  std::string name;
  std::vector<SearchWorktreeGroup> worktrees;
  std::size_t match_count() const;
  std::vector<ChatSearchResult> hits() const;
};
std::vector<SearchProjectGroup> group_search_results(const std::vector<ChatSearchResult>& results);
// "Project checkout · main", "Worktree · <branch>" or "Worktree unavailable".
std::string worktree_label(const RevisionInfo& revision);
// "1 match", "2 matches".
QString match_count_text(std::size_t count);

// A hit's excerpt with its query words in bold, on at most two lines. Drawn from text formats
// over plain text, so nothing in a message is read as markup.
class ExcerptView : public QWidget {
 public:
  explicit ExcerptView(QWidget* parent = nullptr);
  void set(const QString& excerpt, const std::vector<TextRange>& bold, int pixel_size);
  const QString& text() const { return text_; }
  const std::vector<TextRange>& bold() const { return bold_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  std::vector<TextRange> bold_;
  int pixel_size_ = 12;
};

// One hit: badge, title with nickname, excerpt, and date · role.
class SearchHitRow : public FlatButton {
 public:
  SearchHitRow(const ChatSearchResult& hit, const QString& query, bool large_text, int indentation,
               QWidget* parent = nullptr);
  const ChatSearchResult& hit() const { return hit_; }
  const ExcerptView* excerpt() const { return excerpt_; }
  QString meta() const;

 private:
  ChatSearchResult hit_;
  ExcerptView* excerpt_;
  class PlainLabel* meta_;
};

// The header of a project or worktree group: glyph, name, match count and chevron.
class SearchGroupHeader : public FlatButton {
 public:
  SearchGroupHeader(const QString& name, const QString& symbol, std::size_t matches, QWidget* parent = nullptr);
  QString name() const;
  QString count() const;
};

// The grouped hits at the level the model's selection asks for: every project, one project by
// worktree, or every hit of one worktree. Rebuilt only when its inputs change.
class SearchResultList : public QWidget {
 public:
  using Action = std::function<void(const ChatSearchResult&)>;
  SearchResultList(AppModel& model, Action action, QWidget* parent = nullptr);
  void set(const std::vector<ChatSearchResult>& results, const QString& query);
  std::vector<SearchGroupHeader*> headers() const;
  std::vector<SearchHitRow*> rows() const;

 private:
  void rebuild();

  AppModel& model_;
  Action action_;
  std::vector<ChatSearchResult> results_;
  QString query_;
  std::optional<std::string> shown_project_;
  std::optional<std::string> shown_worktree_;
  bool shown_large_text_ = false;
  bool built_ = false;
  QWidget* content_ = nullptr;  // the shown groups and hits
};

}  // namespace norvane::ui
