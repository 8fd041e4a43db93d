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
class ProjectListRow;
class SearchResultList;
class SegmentedPicker;
class SkeletonSlot;

// The library: the chat catalog with its filter and full-text search, or the project list,
// as the panel's scope says.
class ChatsPage : public PanelPage {
 public:
  explicit ChatsPage(Panel& panel, QWidget* parent = nullptr);
  void refresh() override;

  SegmentedPicker* scope_picker() const { return scope_; }
  ChatSearchField* search_field() const { return field_; }
  SegmentedPicker* filter_picker() const { return filter_; }
  QString summary() const;
  NoticeRows* notices() const { return notices_; }
  SkeletonSlot* skeleton() const { return skeleton_; }
  PageFailureView* failure() const { return failure_; }
  SearchResultList* results() const { return results_; }
  ChatList* chats() const { return chats_; }
  QWidget* projects() const { return projects_; }
  EmptyWithAction* empty() const { return empty_; }
  PlainLabel* refresh_note() const { return refresh_note_; }
  PageControls* page_controls() const { return controls_; }

 private:
  void show_projects(const std::vector<ChatProjectGroup>& projects);

  Panel& panel_;
  AppModel& model_;
  SegmentedPicker* scope_;
  ChatSearchField* field_;
  SegmentedPicker* filter_;
  PlainLabel* summary_;
  NoticeRows* notices_;
  SkeletonSlot* skeleton_;
  PageFailureView* failure_;
  SearchResultList* results_;
  ChatList* chats_;
  QWidget* projects_;
  std::vector<ChatProjectGroup> shown_projects_;
  EmptyWithAction* empty_;
  PlainLabel* refresh_note_;
  PageControls* controls_;
};

}  // namespace norvane::ui
