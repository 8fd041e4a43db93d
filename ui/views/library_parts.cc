#include "ui/views/library_parts.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/views/empty_state.h"
#include "ui/views/symbol_view.h"

namespace norvane::ui {

bool is_search(const std::string& query) { return !QString::fromStdString(query).trimmed().isEmpty(); }

std::int64_t shown_page_size(const PageState& page) { return std::max<std::int64_t>(page.size, 1); }

SegmentedPicker::SegmentedPicker(const QString& accessible_name, const QStringList& labels,
                                 std::function<void(int)> on_pick, QWidget* parent)
    : QWidget(parent) {
  setAccessibleName(accessible_name);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  for (int i = 0; i < labels.size(); ++i) {
    auto* segment = new QPushButton(labels[i], this);
    segment->setCheckable(true);
    segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    group->addButton(segment, i);
    row->addWidget(segment);
    segments_.push_back(segment);
  }
  connect(group, &QButtonGroup::idClicked, this, [on_pick = std::move(on_pick)](int id) { on_pick(id); });
}

void SegmentedPicker::set_current(int index) {
  if (index >= 0 && index < int(segments_.size()) && !segments_[index]->isChecked()) segments_[index]->setChecked(true);
}

int SegmentedPicker::current() const {
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    if (segments_[i]->isChecked()) return int(i);
  }
  return -1;
}

QAbstractButton* SegmentedPicker::segment(int index) const { return segments_.at(std::size_t(index)); }

NoticeRows::NoticeRows(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
}

void NoticeRows::set(const std::vector<SearchNotice>& notices) {
  QStringList texts;
  for (const SearchNotice& notice : notices) texts.append(QString::fromStdString(notice.text()));
  if (texts == texts_ && layout()->count() == texts.size()) return;
  texts_ = texts;
  while (QLayoutItem* item = layout()->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const QString& text : texts_) {
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    line->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"), 11, Tone::secondary, row), 0, Qt::AlignTop);
    auto* label = new PlainLabel(text, row);
    label->set_font_size(11);
    label->set_tone(Tone::secondary);
    label->setWordWrap(true);
    line->addWidget(label, 1);
    layout()->addWidget(row);
  }
}

PageFailureView::PageFailureView(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  heading_ = new PlainLabel(this);
  heading_->set_font_size(13, QFont::DemiBold);
  diagnostic_ = new PlainLabel(this);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(11);
  diagnostic_->setFont(mono);
  diagnostic_->set_tone(Tone::secondary);
  diagnostic_->setWordWrap(true);
  diagnostic_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  column->addWidget(heading_);
  column->addWidget(diagnostic_);
}

void PageFailureView::set(const PageFailure& failure, bool projects) {
  heading_->setText(projects ? QStringLiteral("Couldn\u2019t load projects") : QStringLiteral("Couldn\u2019t load chats"));
  diagnostic_->setText(QString::fromStdString(failure.diagnostic()));
}

EmptyWithAction::EmptyWithAction(std::function<void()> action, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  empty_ = new EmptyState(this);
  button_ = new QPushButton(this);
  connect(button_, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
  column->addWidget(empty_);
  column->addWidget(button_, 0, Qt::AlignHCenter);
}

void EmptyWithAction::set(const QString& title, const QString& message, const QString& button) {
  empty_->set(QStringLiteral("magnifyingglass"), title, message);
  button_->setText(button);
  button_->setVisible(!button.isEmpty());
}

SkeletonSlot::SkeletonSlot(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
}

void SkeletonSlot::set(const QString& title, std::int64_t rows, ListSkeletonStyle style) {
  // A list page never holds more rows than this; a huge page size must not make a huge skeleton.
  rows = std::clamp<std::int64_t>(rows, 1, 100);
  if (state_ && title == title_ && rows == rows_ && style == style_) return;
  delete state_;
  title_ = title;
  rows_ = rows;
  style_ = style;
  state_ = new ListLoadingState(title, int(rows), style, this);
  layout()->addWidget(state_);
}

PlainLabel* small_note(QWidget* parent) {
  auto* label = new PlainLabel(parent);
  label->set_font_size(11);
  label->set_tone(Tone::secondary);
  return label;
}

}  // namespace norvane::ui
