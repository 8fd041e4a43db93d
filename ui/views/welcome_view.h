#pragma once

#include <QPushButton>
#include <QWidget>
#include <functional>

#include "ui/views/plain_label.h"

namespace norvane::ui {

class AppModel;
class HistoryModeSection;
class McpConnectionsCard;

// The first-run window's content: what the program is for, where the chats live, the agents'
// connections, and one button that closes the window.
class Welcome : public QWidget {
 public:
  Welcome(AppModel& model, std::function<void()> on_open, QWidget* parent = nullptr);

  // The frame is fixed; a stacked parent asks for the hint, which a layout would not bound.
  QSize sizeHint() const override { return QSize(420, 660); }

  QPushButton* open_button() const { return open_; }
  PlainLabel* description() const { return description_; }
  HistoryModeSection* history_mode() const { return history_mode_; }
  McpConnectionsCard* connections() const { return connections_; }

 private:
  void refresh();

  AppModel& model_;
  PlainLabel* description_;
  HistoryModeSection* history_mode_;
  McpConnectionsCard* connections_;
  QPushButton* open_;
};

// The content of the welcome window; `on_open` closes the window.
QWidget* make_welcome_view(AppModel& model, std::function<void()> on_open, QWidget* parent);

}  // namespace norvane::ui
