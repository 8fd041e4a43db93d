#pragma once

#include <QPushButton>
#include <QWidget>
#include <array>

#include "ui/records/agents.h"
#include "ui/views/plain_label.h"

namespace norvane::ui {

class AppModel;
class Spinner;
class SymbolView;

// The rounded, faintly filled container around a card's rows; the content is fixed when the card
// is made and becomes its child.
class ConnectionCard : public QWidget {
 public:
  explicit ConnectionCard(QWidget* content, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The agent's picture at the start of its row, fitted into 26 × 28; empty when the image is missing.
class McpSourceBadge : public QWidget {
 public:
  explicit McpSourceBadge(McpHost host, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  McpHost host_;
};

// One agent's connection: its name, its state in words and the one control that state offers.
class McpConnectionRow : public QWidget {
 public:
  McpConnectionRow(AppModel& model, McpHost host, QWidget* parent = nullptr);

  QString status_text() const { return status_->text(); }
  // The button of the missing, repair and failed states; hidden otherwise.
  QPushButton* button() const { return button_; }
  bool shows_progress() const;
  bool shows_check() const;

 private:
  void refresh();

  AppModel& model_;
  McpHost host_;
  PlainLabel* status_;
  Spinner* spinner_;
  SymbolView* check_;
  QPushButton* button_;
};

// Both agents' rows, Codex first, in one card.
class McpConnectionsCard : public ConnectionCard {
 public:
  explicit McpConnectionsCard(AppModel& model, QWidget* parent = nullptr);
  McpConnectionRow* row(McpHost host) const { return rows_[static_cast<int>(host)]; }

 private:
  McpConnectionsCard(AppModel& model, QWidget* content, QWidget* parent);
  std::array<McpConnectionRow*, 2> rows_{};
};

}  // namespace norvane::ui
