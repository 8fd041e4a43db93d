#include "ui/views/welcome_view.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/model/app_model.h"
#include "ui/views/agent_connections.h"
#include "ui/views/brand.h"
#include "ui/views/history_mode_section.h"
#include "ui/views/scroll_area_accessible.h"
#include "ui/views/view_kit.h"

namespace norvane::ui {

Welcome::Welcome(AppModel& model, std::function<void()> on_open, QWidget* parent) : QWidget(parent), model_(model) {
  setFixedSize(420, 660);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  install_scroll_area_accessibility();
  auto* scroll = new QScrollArea(this);
  // The area is no control of its own: Tab goes to the controls inside it.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(22);

  auto* header = new QVBoxLayout;
  header->setSpacing(10);
  auto* brand_row = new QHBoxLayout;
  brand_row->setSpacing(16);
  auto* badge = new VellicaneBadge(content);
  badge->setFixedSize(58, 58);
  brand_row->addWidget(badge, 0, Qt::AlignTop);
  auto* names = new QVBoxLayout;
  names->setSpacing(6);
  auto* name = kit::label(QStringLiteral("Norvane"), 12, QFont::Bold, Tone::primary, content);
  QPalette palette = name->palette();
  palette.setColor(QPalette::WindowText, brand::persimmon());
  name->setPalette(palette);
  names->addWidget(name);
  auto* slogan = kit::label(QStringLiteral("Your conversations, remembered."), 28, QFont::DemiBold, Tone::primary, content);
  slogan->setWordWrap(true);
  names->addWidget(slogan);
  brand_row->addLayout(names, 1);
  header->addLayout(brand_row);
  description_ = kit::label(QStringLiteral("Search and restore your Codex and Claude Code chats."), 14, QFont::Normal,
                            Tone::secondary, content);
  description_->setWordWrap(true);
  description_->setContentsMargins(74, 0, 0, 0);
  header->addWidget(description_);
  column->addLayout(header);

  history_mode_ = new HistoryModeSection(model, QStringLiteral("Choose where your chats live"), false, content);
  column->addWidget(history_mode_);
  auto* agents = new QVBoxLayout;
  agents->setSpacing(8);
  agents->addWidget(kit::label(QStringLiteral("Connect your agents"), 16, QFont::DemiBold, Tone::primary, content));
  connections_ = new McpConnectionsCard(model, content);
  agents->addWidget(connections_);
  column->addLayout(agents);
  column->addWidget(kit::label(QStringLiteral("Change modes anytime in Settings."), 12, QFont::Normal, Tone::secondary,
                               content));
  column->addStretch(1);
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);
  outer->addWidget(kit::divider(this));

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(16, 16, 16, 16);
  buttons->addStretch(1);
  open_ = kit::prominent_button(QStringLiteral("Open Norvane"), this, true);
  connect(open_, &QPushButton::clicked, this, [on_open = std::move(on_open)] {
    if (on_open) on_open();
  });
  buttons->addWidget(open_);
  outer->addLayout(buttons);

  connect(&model_, &AppModel::snapshotChanged, this, &Welcome::refresh);
  refresh();
}

void Welcome::refresh() { description_->setFont(kit::font(model_.fields().large_text ? 16 : 14)); }

}  // namespace norvane::ui

namespace norvane::ui {

QWidget* make_welcome_view(AppModel& model, std::function<void()> on_open, QWidget* parent) {
  return new Welcome(model, std::move(on_open), parent);
}

}  // namespace norvane::ui
