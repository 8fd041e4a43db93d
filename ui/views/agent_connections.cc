#include "ui/views/agent_connections.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include "ui/model/app_model.h"
#include "ui/views/brand.h"
#include "ui/views/lifecycle_gate.h"
#include "ui/views/symbol_view.h"
#include "ui/views/view_kit.h"

namespace norvane::ui {
namespace {

struct RowLook {
  const char* status;
  enum class Control { progress, check, button, none } control;
  const char* button = "";
};

RowLook look_of(McpState state) {
  using C = RowLook::Control;
  switch (state) {
    case McpState::checking: return {"Checking connection…", C::progress};
    case McpState::installing: return {"Connecting…", C::progress};
    case McpState::installed: return {"Connected", C::check};
    case McpState::missing: return {"Not connected", C::button, "Connect"};
    case McpState::installed_for_another_server: return {"Different endpoint configured", C::button, "Repair"};
    case McpState::host_unavailable: return {"Not installed on this computer", C::none};
    case McpState::check_failed: return {"Couldn’t check connection", C::button, "Try again"};
  }
  return {"", C::none};
}

}  // namespace

ConnectionCard::ConnectionCard(QWidget* content, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 0, 12, 0);
  column->setSpacing(0);
  column->addWidget(content);
}

void ConnectionCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = kit::foreground(Tone::quaternary);
  fill.setAlphaF(fill.alphaF() * 0.4f);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 10, 10);
  painter.fillPath(path, fill);
}

McpSourceBadge::McpSourceBadge(McpHost host, QWidget* parent) : QWidget(parent), host_(host) {
  setFixedSize(26, 28);
}

void McpSourceBadge::paintEvent(QPaintEvent*) {
  const auto path = assets::url(QString::fromUtf8(icon_asset_name(host_)), QStringLiteral("svg"));
  if (!path) return;
  QSvgRenderer renderer(*path);
  if (!renderer.isValid()) return;
  QSizeF size = renderer.defaultSize();
  size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

McpConnectionRow::McpConnectionRow(AppModel& model, McpHost host, QWidget* parent)
    : QWidget(parent), model_(model), host_(host) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 10, 0, 10);
  row->setSpacing(10);
  row->addWidget(new McpSourceBadge(host, this));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(kit::label(QString::fromUtf8(display_name(host)), 13, QFont::Medium, Tone::primary, this));
  status_ = kit::label(QString(), 11, QFont::Normal, Tone::secondary, this);
  texts->addWidget(status_);
  row->addLayout(texts);
  row->addStretch(1);
  spinner_ = new Spinner(this);
  spinner_->setAccessibleName("Connecting " + QString::fromUtf8(display_name(host)));
  check_ = new SymbolView(QStringLiteral("checkmark.circle"), 16, Tone::secondary, this);
  check_->setAccessibleName(QStringLiteral("Connected"));
  button_ = kit::small_button(QString(), this);
  connect(button_, &QPushButton::clicked, this, [this] { model_.install_mcp(host_); });
  row->addWidget(spinner_);
  row->addWidget(check_);
  row->addWidget(button_);
  connect(&model_, &AppModel::snapshotChanged, this, &McpConnectionRow::refresh);
  refresh();
}

bool McpConnectionRow::shows_progress() const { return spinner_->isVisibleTo(this); }
bool McpConnectionRow::shows_check() const { return check_->isVisibleTo(this); }

void McpConnectionRow::refresh() {
  const RowLook look = look_of(model_.state().connection_state(host_));
  status_->setText(QString::fromUtf8(look.status));
  spinner_->setVisible(look.control == RowLook::Control::progress);
  check_->setVisible(look.control == RowLook::Control::check);
  button_->setVisible(look.control == RowLook::Control::button);
  button_->setText(QString::fromUtf8(look.button));
  button_->setEnabled(model_.lifecycle() == Lifecycle::regular);
}

McpConnectionsCard::McpConnectionsCard(AppModel& model, QWidget* parent)
    : McpConnectionsCard(model, new QWidget, parent) {}

McpConnectionsCard::McpConnectionsCard(AppModel& model, QWidget* content, QWidget* parent)
    : ConnectionCard(content, parent) {
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  rows_[0] = new McpConnectionRow(model, McpHost::codex, content);
  rows_[1] = new McpConnectionRow(model, McpHost::claude_code, content);
  auto* indented = new QHBoxLayout;
  indented->setContentsMargins(38, 0, 0, 0);
  indented->addWidget(kit::divider(content));
  column->addWidget(rows_[0]);
  column->addLayout(indented);
  column->addWidget(rows_[1]);
}

}  // namespace norvane::ui
