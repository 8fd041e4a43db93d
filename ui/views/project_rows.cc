#include "ui/views/project_rows.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

#include "ui/views/accessible_text.h"
#include "ui/views/symbol_view.h"

namespace norvane::ui {

QString grouped(std::int64_t count) { return QLocale().toString(static_cast<qlonglong>(count)); }

ProjectHierarchyRow::ProjectHierarchyRow(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setSpacing(10);
  icon_ = new SymbolView(QString(), 16, Tone::secondary, this);
  icon_->set_frame(26, 16);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  title_ = new ElidedLabel(Qt::ElideMiddle, this);
  QFont font = title_->font();
  font.setWeight(QFont::Medium);
  title_->setFont(font);
  detail_ = new ElidedLabel(Qt::ElideRight, this);
  detail_->set_font_size(11);
  detail_->set_tone(Tone::secondary);
  texts->addWidget(title_);
  texts->addWidget(detail_);
  trailing_ = new SymbolView(QString(), 10, Tone::tertiary, this);
  row->addWidget(icon_);
  row->addLayout(texts, 1);
  row->addSpacing(4);
  row->addWidget(trailing_);
}

void ProjectHierarchyRow::set(const QString& icon, const QString& title, const QString& detail,
                              const QString& trailing, double indentation) {
  icon_->set_name(icon);
  title_->set_full_text(title);
  detail_->set_full_text(detail);
  trailing_->set_name(trailing);
  layout()->setContentsMargins(static_cast<int>(indentation), 0, 0, 0);
  setMinimumHeight(indentation == 0 ? 48 : 44);
}

ProjectListRow::ProjectListRow(Select select, QWidget* parent) : FlatButton(parent), select_(std::move(select)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  face_ = new ProjectHierarchyRow(this);
  layout->addWidget(face_);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (select_) select_(project_);
  });
}

void ProjectListRow::set_project(const ChatProjectGroup& project) {
  project_ = project;
  const QString name = QString::fromStdString(project.name);
  const QString noun = project.chat_count == 1 ? QStringLiteral(" chat") : QStringLiteral(" chats");
  face_->set(QStringLiteral("folder"), name, grouped(project.chat_count) + noun, QStringLiteral("chevron.right"), 0);
  set_accessible_name(this, name + QStringLiteral(", ") + QString::number(project.chat_count) + noun);
}

}  // namespace norvane::ui
