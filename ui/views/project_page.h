#pragma once

#include "ui/views/panel.h"

namespace norvane::ui {

class ChatList;
class ChatSearchField;
class EmptyWithAction;
class NoticeRows;
class PageControls;
class PageFailureView;
class PlainLabel;
class SearchResultList;
class SkeletonSlot;

// One project's chats with a search over its messages; narrowed from the grouped search
// results, the same page shows that project's hits without a search field.
class ProjectPage : public PanelPage {
 public:
  explicit ProjectPage(Panel& panel, QWidget* parent = nullptr);
  void refresh() override;

  ChatSearchField* search_field() const { return field_; }
  QString summary() const;
  NoticeRows* notices() const { return notices_; }
  SkeletonSlot* skeleton() const { return skeleton_; }
  PageFailureView* failure() const { return failure_; }
  SearchResultList* results() const { return results_; }
  ChatList* chats() const { return chats_; }
  EmptyWithAction* empty() const { return empty_; }
  PlainLabel* refresh_note() const { return refresh_note_; }
  PageControls* page_controls() const { return controls_; }

 private:
  void refresh_standard();
  void refresh_narrowed();

  AppModel& model_;
  ChatSearchField* field_;
  PlainLabel* summary_;
  NoticeRows* notices_;
  SkeletonSlot* skeleton_;
  PageFailureView* failure_;
  SearchResultList* results_;
  ChatList* chats_;
  EmptyWithAction* empty_;
  PlainLabel* refresh_note_;
  PageControls* controls_;
};

}  // namespace norvane::ui
