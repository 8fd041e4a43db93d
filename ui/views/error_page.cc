#include "ui/views/error_page.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/views/copy_value_button.h"
#include "ui/views/plain_label.h"
#include "ui/views/rounded_panel.h"
#include "ui/views/symbol_view.h"

namespace norvane::ui {
namespace {

// The monospaced box on a faint rounded fill.
class ErrorBox : public PlainLabel {
 public:
  using PlainLabel::PlainLabel;

 protected:
  void paintEvent(QPaintEvent* event) override {
    paint_quaternary_fill(this, 8, 0.5);
    PlainLabel::paintEvent(event);
  }
};

}  // namespace

ErrorPage::ErrorPage(Panel& panel, QWidget* parent) : PanelPage(parent), model_(panel.model()) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(20);
  auto* heading = new QWidget(this);
  auto* heading_row = new QHBoxLayout(heading);
  heading_row->setContentsMargins(0, 0, 0, 0);
  heading_row->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"), 20, Tone::primary, heading));
  auto* title = new PlainLabel(QStringLiteral("Some actions need attention"), heading);
  title->set_font_size(20, QFont::DemiBold);
  heading_row->addWidget(title, 1);
  auto* intro = new PlainLabel(QStringLiteral("Review the error below. Norvane continues with other chats when it can."), this);
  intro->set_tone(Tone::secondary);
  intro->setWordWrap(true);
  box_ = new ErrorBox(this);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(12);
  box_->setFont(mono);
  box_->setMargin(14);
  box_->setWordWrap(true);
  box_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  copy_ = new CopyValueButton(model_, QStringLiteral("Error"), this);
  copy_->setText(QStringLiteral("Copy Error"));
  copy_->setAutoRaise(false);
  auto* outro = new PlainLabel(QStringLiteral("If the same error returns, copy it and include it when you report the problem."), this);
  outro->set_tone(Tone::secondary);
  outro->setWordWrap(true);
  column->addWidget(heading);
  column->addWidget(intro);
  column->addWidget(box_);
  column->addWidget(copy_, 0, Qt::AlignLeft);
  column->addWidget(outro);
}

QString ErrorPage::error_text() const { return box_->text(); }

void ErrorPage::refresh() {
  auto diagnostic = model_.diagnostic();
  if (diagnostic || !isVisible()) error_ = std::move(diagnostic);
  box_->setText(error_ ? QString::fromStdString(*error_) : QStringLiteral("No error details."));
  copy_->setVisible(error_.has_value());
  copy_->set_value(error_ ? QString::fromStdString(*error_) : QString());
}

}  // namespace norvane::ui
