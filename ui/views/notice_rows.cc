#include "ui/views/notice_rows.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/views/plain_label.h"
#include "ui/views/symbol_view.h"
#include "ui/views/view_kit.h"

namespace norvane::ui {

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
  kit::clear(layout());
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

}  // namespace norvane::ui
