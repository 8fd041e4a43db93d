#include "ui/views/settings_page.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/model/app_model.h"
#include "ui/views/account_row.h"
#include "ui/views/agent_connections.h"
#include "ui/views/brand.h"
#include "ui/views/copy_value_button.h"
#include "ui/views/history_mode_section.h"
#include "ui/views/rounded_panel.h"
#include "ui/views/symbols.h"
#include "ui/views/view_kit.h"

namespace norvane::ui {
namespace {

QWidget* named(QWidget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

}  // namespace

SettingsPage::SettingsPage(AppModel& model, QWidget* parent) : PanelPage(parent), model_(model) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(panel_metrics::section_spacing);

  history_mode_ = new HistoryModeSection(model, QStringLiteral("Where your chats live"), true, this);
  column->addWidget(named(history_mode_, "history mode"));
  column->addWidget(named(kit::divider(this), "divider"));

  auto* agents = new QWidget(this);
  auto* agents_column = new QVBoxLayout(agents);
  agents_column->setContentsMargins(0, 0, 0, 0);
  agents_column->setSpacing(12);
  agents_column->addWidget(kit::label(QStringLiteral("Agent connections"), 20, QFont::DemiBold, Tone::primary, agents));
  auto* intro = kit::label(
      QStringLiteral("Connect coding agents to search project history and restore saved chats on this computer."), 12,
      QFont::Normal, Tone::secondary, agents);
  intro->setWordWrap(true);
  agents_column->addWidget(intro);
  connections_ = new McpConnectionsCard(model, agents);
  agents_column->addWidget(connections_);
  column->addWidget(named(agents, "agent connections"));
  column->addWidget(named(kit::divider(this), "divider"));

  account_card_ = new ConnectionCard(new AccountConnectionRow(model), this);
  column->addWidget(named(account_card_, "account"));
  account_divider_ = kit::divider(this);
  column->addWidget(named(account_divider_, "divider"));

  about_ = new RoundedPanel(12, [] { return quaternary_fill(0.4); }, this);
  auto* about_column = new QVBoxLayout(about_);
  about_column->setContentsMargins(16, 16, 16, 16);
  about_column->setSpacing(10);
  about_column->addWidget(kit::label(QStringLiteral("About Norvane"), 20, QFont::DemiBold, Tone::primary, about_));
  auto* version_row = new QHBoxLayout;
  version_row->setSpacing(8);
  version_ = kit::label("Version " + QString::fromStdString(model.build().version), 12, QFont::Normal, Tone::secondary,
                        about_);
  update_ = kit::small_button(QStringLiteral("Check for Updates…"), about_);
  connect(update_, &QPushButton::clicked, this, [this] { model_.check_for_updates(); });
  version_row->addWidget(version_);
  version_row->addWidget(update_);
  version_row->addStretch(1);
  about_column->addLayout(version_row);
  const QString commit = QString::fromStdString(model.build().commit);
  commit_ = new CopyValueButton(model, QStringLiteral("Commit"), about_);
  commit_->set_value(commit);
  commit_->setText(QStringLiteral("Copy commit \u00b7 ") + commit.left(8));
  commit_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  commit_->setIcon(symbols::icon(QStringLiteral("doc.on.doc"), 12, kit::foreground(Tone::secondary)));
  commit_->setFont(kit::font(12));
  commit_->setVisible(!commit.isEmpty());
  about_column->addWidget(commit_, 0, Qt::AlignLeft);
  column->addWidget(named(about_, "about"));

  connect(&model_, &AppModel::snapshotChanged, this, &SettingsPage::refresh);
  refresh();
}

void SettingsPage::refresh() {
  const bool signed_in = model_.state().account().has_value();
  account_card_->setVisible(signed_in);
  account_divider_->setVisible(signed_in);
  update_->setVisible(model_.state().updater.can_check());
  update_->setEnabled(model_.lifecycle() == Lifecycle::regular);
}

QStringList SettingsPage::shown_elements() const {
  QStringList names;
  const auto* column = layout();
  for (int i = 0; i < column->count(); ++i) {
    QWidget* widget = column->itemAt(i)->widget();
    if (widget && widget->isVisibleTo(this)) names << widget->objectName();
  }
  return names;
}

}  // namespace norvane::ui
