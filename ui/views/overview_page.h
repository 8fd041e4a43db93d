#pragma once

#include <QPushButton>
#include <cstdint>
#include <map>

#include "ui/views/panel.h"
#include "ui/views/plain_label.h"

namespace norvane::ui {

class ChatList;
class CollapsibleSection;
class CompactHistoryModeSection;
class EmptyState;
class ListLoadingState;
class PageFailureView;
class StatusDetails;
class StatusSection;
class TurboBolt;
class TurboShine;

// How many recent chats fit under the overview's fixed sections, from the measured heights.
namespace overview_fit {
// The list area's height: what the viewport leaves after padding, spacing, the recorded section
// heights and the status box's vertical padding; never negative.
double available(double viewport_height, const std::map<QString, double>& heights, int status_vertical_padding);
// Whole 36-high rows with 8 between them.
std::int64_t fit(double available);
std::int64_t loading_rows(std::int64_t fit, std::int64_t page_size);
std::int64_t chat_rows(std::int64_t fit, std::int64_t chats);
}  // namespace overview_fit

// The panel's home page: the compact history-mode choice, the status box that expands into every
// area's status, and as many recent chats as fit without scrolling.
class OverviewPage : public PanelPage {
 public:
  // `failed`: the chat page's query failed (a service that could not start answers none).
  enum class ListForm { loading, chats, empty, failed };

  explicit OverviewPage(Panel& panel, QWidget* parent = nullptr);
  void refresh() override;

  CompactHistoryModeSection* history_mode() const { return mode_; }
  CollapsibleSection* status_box() const { return section_; }
  QString status_title() const { return status_title_->full_text(); }
  QPushButton* status_action() const { return status_action_; }
  StatusDetails* local_details() const { return local_; }
  StatusDetails* service_details() const { return service_; }
  StatusSection* cleanup_row() const { return cleanup_; }
  QPushButton* cleanup_button() const { return cleanup_button_; }
  QWidget* agent_block() const { return agents_; }
  TurboBolt* bolt() const { return bolt_; }
  TurboShine* shine() const { return shine_; }
  QPushButton* browse_all() const { return browse_; }
  ListForm list_form() const { return form_; }
  // Rows shown in the list area (skeleton or chat rows).
  int shown_rows() const { return shown_rows_; }
  ChatList* chat_list() const { return chats_; }
  EmptyState* empty_state() const { return empty_; }
  PageFailureView* failure() const { return failure_; }
  double list_height() const { return list_height_; }

  bool turbo_available() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh_status();
  void refresh_details();
  void refresh_list();
  void report_heights();

  Panel& panel_;
  AppModel& model_;
  CompactHistoryModeSection* mode_;
  QWidget* status_frame_;
  CollapsibleSection* section_;
  QWidget* indicator_holder_;
  QWidget* indicator_ = nullptr;
  int indicator_kind_ = -1;
  ElidedLabel* status_title_;
  TurboBolt* bolt_;
  QPushButton* status_action_;
  StatusDetails* local_;
  QWidget* service_divider_;
  StatusDetails* service_;
  QWidget* cleanup_divider_;
  StatusSection* cleanup_;
  QWidget* cleanup_spinner_;
  QPushButton* cleanup_button_;
  QWidget* agents_divider_;
  QWidget* agents_;
  TurboShine* shine_;
  QWidget* heading_;
  QPushButton* browse_;
  QWidget* list_area_;
  ListLoadingState* skeleton_ = nullptr;
  ChatList* chats_;
  EmptyState* empty_;
  PageFailureView* failure_;
  ListForm form_ = ListForm::loading;
  int shown_rows_ = 0;
  double list_height_ = 0;
};

}  // namespace norvane::ui
