#include "ui/views/page_controls.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/records/pages.h"
#include "ui/views/symbols.h"

namespace norvane::ui {

PageControls::PageControls(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  previous_ = new QPushButton(QStringLiteral("Previous"), this);
  next_ = new QPushButton(QStringLiteral("Next"), this);
  label_ = new PlainLabel(this);
  label_->set_font_size(11);
  label_->set_tone(Tone::secondary);
  row->addWidget(previous_);
  row->addStretch();
  row->addWidget(label_);
  row->addStretch();
  row->addWidget(next_);
  connect(previous_, &QPushButton::clicked, this, [this] {
    if (on_change_) on_change_(previous_page_);
  });
  connect(next_, &QPushButton::clicked, this, [this] {
    if (on_change_) on_change_(next_page_);
  });
  set(0, 0, 1);
}

void PageControls::set(std::int64_t page, std::int64_t item_count, std::int64_t page_size) {
  const Paging paging = Paging::of(page, item_count, page_size);
  previous_->setEnabled(paging.previous_enabled);
  next_->setEnabled(paging.next_enabled);
  previous_page_ = paging.previous_page;
  next_page_ = paging.next_page;
  label_->setText(QString::fromStdString(paging.label()));
}

double ListSkeletonRow::title_width(int index) {
  static constexpr double kFactor[] = {0.62, 0.78, 0.48};
  return 240 * kFactor[index % 3];
}

ListSkeletonRow::ListSkeletonRow(int index, ListSkeletonStyle style, QWidget* parent)
    : QWidget(parent), index_(index), style_(style) {
  setMinimumHeight(style == ListSkeletonStyle::chat ? 36 : 48);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ListSkeletonRow::paintEvent(QPaintEvent*) {
  const Scheme scheme = current_scheme();
  const QColor fill = brand::tone(Tone::quaternary, scheme);
  QColor faint = fill;
  faint.setAlphaF(fill.alphaF() * 0.7f);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool chat = style_ == ListSkeletonStyle::chat;
  const QSizeF icon = chat ? QSizeF(26, 28) : QSizeF(24, 24);
  const double mid = height() / 2.0;
  QPainterPath icon_path;
  icon_path.addRoundedRect(QRectF(QPointF(0, mid - icon.height() / 2), icon), chat ? 6 : 5, chat ? 6 : 5);
  painter.fillPath(icon_path, fill);
  // Two bars 6 apart, centred as a block: 11 + 6 + 8 high.
  const double left = icon.width() + 10;
  const double top = mid - 12.5;
  QPainterPath title;
  title.addRoundedRect(QRectF(left, top, title_width(), 11), 5.5, 5.5);
  painter.fillPath(title, fill);
  QPainterPath subtitle;
  subtitle.addRoundedRect(QRectF(left, top + 17, 108, 8), 4, 4);
  painter.fillPath(subtitle, faint);
  if (!chat) {
    const QPixmap chevron = symbols::icon(QStringLiteral("chevron.right"), 10, fill).pixmap(10, 10);
    painter.drawPixmap(width() - 10, static_cast<int>(mid - 5), chevron);
  }
}

ListLoadingState::ListLoadingState(const QString& title, int item_count, ListSkeletonStyle style, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(style == ListSkeletonStyle::chat ? 8 : 0);
  for (int index = 0; index < std::max(item_count, 1); ++index) column->addWidget(new ListSkeletonRow(index, style, this));
  setAccessibleName(title);
}

int ListLoadingState::row_count() const { return layout()->count(); }

ListSkeletonRow* ListLoadingState::row(int index) const {
  return static_cast<ListSkeletonRow*>(layout()->itemAt(index)->widget());
}

}  // namespace norvane::ui
