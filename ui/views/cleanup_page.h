#pragma once

#include <QButtonGroup>
#include <QPushButton>
#include <array>

#include "ui/views/panel.h"
#include "ui/views/plain_label.h"

namespace norvane::ui {

class ChatList;
class ChatSearchField;
class CleanupRemovalProgress;
class CleanupReviewSkeleton;
class PageControls;

// The "Free space" page: one face per cleanup state, chosen from the latest snapshot. The faces
// persist, so the search field keeps its focus and cursor while snapshots arrive.
class CleanupPage : public PanelPage {
 public:
  enum class Face { skeleton, progress, nothing, review, confirmation, completed, failed };

  explicit CleanupPage(AppModel& model, QWidget* parent = nullptr);
  void refresh() override;

  Face face() const { return face_; }
  // The texts of the shown face, top to bottom.
  QStringList texts() const;
  QAbstractButton* scope_button(CleanupScope scope) const { return scopes_[static_cast<int>(scope)]; }
  ChatSearchField* search_field() const { return search_; }
  ChatList* chat_list() const { return chats_; }
  PageControls* page_controls() const { return page_controls_; }
  QPushButton* continue_button() const { return continue_; }
  QPushButton* cancel_button() const { return cancel_; }
  QPushButton* remove_button() const { return remove_; }
  PlainLabel* error_label() const { return error_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* face_widget(Face face) const { return faces_[static_cast<int>(face)]; }
  void ask_for_preview_once();

  AppModel& model_;
  Face face_ = Face::skeleton;
  // Whether the idle placeholder has been on screen since it last came there: a preview is asked
  // for when it comes on screen, not on every snapshot while it stays.
  bool idle_on_screen_ = false;
  std::array<QWidget*, 7> faces_{};
  CleanupReviewSkeleton* skeleton_;
  CleanupRemovalProgress* progress_;
  PlainLabel* review_size_;
  PlainLabel* review_count_;
  std::array<QPushButton*, 3> scopes_{};
  ChatSearchField* search_;
  ChatList* chats_;
  PageControls* page_controls_;
  QPushButton* continue_;
  PlainLabel* confirm_count_;
  PlainLabel* confirm_size_;
  QPushButton* cancel_;
  QPushButton* remove_;
  PlainLabel* completed_size_;
  PlainLabel* completed_count_;
  PlainLabel* error_;
};

}  // namespace norvane::ui
