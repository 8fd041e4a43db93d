#pragma once

#include <QPushButton>
#include <QWidget>

#include "ui/views/panel.h"
#include "ui/views/plain_label.h"

namespace norvane::ui {

class AppModel;
class CopyValueButton;
class HistoryModeSection;
class McpConnectionsCard;

// Everything the user can configure, in one column: where the chats live, the agents' connections,
// the signed-in account, and the build with its update check and commit.
class SettingsPage : public PanelPage {
 public:
  explicit SettingsPage(AppModel& model, QWidget* parent = nullptr);
  void refresh() override;

  HistoryModeSection* history_mode() const { return history_mode_; }
  McpConnectionsCard* connections() const { return connections_; }
  // The account card and the divider after it; shown only while signed in.
  QWidget* account_card() const { return account_card_; }
  QWidget* about_box() const { return about_; }
  PlainLabel* version_label() const { return version_; }
  QPushButton* update_button() const { return update_; }
  CopyValueButton* commit_button() const { return commit_; }
  // The page's elements that are shown, top to bottom, by their object names.
  QStringList shown_elements() const;

 private:

  AppModel& model_;
  HistoryModeSection* history_mode_;
  McpConnectionsCard* connections_;
  QWidget* account_card_;
  QWidget* account_divider_;
  QWidget* about_;
  PlainLabel* version_;
  QPushButton* update_;
  CopyValueButton* commit_;
};

}  // namespace norvane::ui
