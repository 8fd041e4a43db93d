#include "ui/views/cleanup_progress.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/records/formatting.h"
#include "ui/views/accessible_text.h"
#include "ui/views/lifecycle_gate.h"
#include "ui/views/page_controls.h"
#include "ui/views/symbol_view.h"
#include "ui/views/view_kit.h"

namespace norvane::ui {
namespace {

// One placeholder shape in the quaternary style: a rounded rectangle, or `segments` side by side.
class Placeholder : public QWidget {
 public:
  Placeholder(int width, int height, double radius, double opacity, int segments, QWidget* parent)
      : QWidget(parent), radius_(radius), opacity_(opacity), segments_(segments) {
    if (width > 0) setFixedSize(width, height);
    else {
      setFixedHeight(height);
      setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = kit::foreground(Tone::quaternary);
    fill.setAlphaF(float(fill.alphaF() * opacity_));
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.setClipPath(clip);
    const double gap = 1;
    const double width = (this->width() - gap * (segments_ - 1)) / segments_;
    for (int i = 0; i < segments_; ++i) painter.fillRect(QRectF(i * (width + gap), 0, width, height()), fill);
  }

 private:
  double radius_;
  double opacity_;
  int segments_;
};

QVBoxLayout* face_column(QWidget* face) {
  auto* column = new QVBoxLayout(face);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(20);
  column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  return column;
}

QHBoxLayout* spinner_row(QWidget* parent, PlainLabel* headline) {
  auto* row = new QHBoxLayout;
  row->setSpacing(9);
  auto* spinner = new Spinner(parent);
  spinner->setAccessibleName(QString());
  row->addWidget(spinner);
  row->addWidget(headline, 1);
  return row;
}

}  // namespace

QWidget* symbol_text(const QString& symbol, const QString& text, int pixels, QFont::Weight weight, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(new SymbolView(symbol, pixels, Tone::primary, holder));
  row->addWidget(kit::label(text, pixels, weight, Tone::primary, holder), 1);
  holder->setAccessibleName(text);
  return holder;
}

QWidget* cleanup_headline_icon(const QString& symbol, QWidget* parent) {
  return new SymbolView(symbol, 32, Tone::secondary, parent);
}

CleanupReviewSkeleton::CleanupReviewSkeleton(QWidget* parent) : QWidget(parent) {
  setAccessibleName(QStringLiteral("Checking local chat files. Preparing a review of backed-up chats."));
  auto* column = face_column(this);
  column->addWidget(cleanup_headline_icon(QStringLiteral("internaldrive"), this));
  column->addLayout(spinner_row(this, kit::label(QStringLiteral("Checking local chat files"), 24, QFont::DemiBold,
                                                 Tone::primary, this)));
  auto* retention = new QVBoxLayout;
  retention->setSpacing(8);
  retention->addWidget(new Placeholder(178, 18, 9, 1, 1, this));
  retention->addWidget(new Placeholder(0, 32, 8, 0.82, 3, this));
  column->addLayout(retention);
  column->addWidget(new Placeholder(0, 32, 7, 0.82, 1, this));
  column->addWidget(new ListLoadingState(QStringLiteral("Preparing local chat review"), 3, ListSkeletonStyle::chat, this));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(new Placeholder(112, 10, 5, 0.7, 1, this));
  buttons->addStretch(1);
  buttons->addWidget(new Placeholder(112, 34, 8, 0.82, 1, this));
  column->addLayout(buttons);
}

CleanupRemovalProgress::CleanupRemovalProgress(QWidget* parent) : QWidget(parent) {
  auto* column = face_column(this);
  column->addWidget(cleanup_headline_icon(QStringLiteral("internaldrive"), this));
  headline_ = kit::label(QString(), 24, QFont::DemiBold, Tone::primary, this);
  column->addLayout(spinner_row(this, headline_));
  count_ = kit::label(QString(), 16, QFont::Medium, Tone::primary, this);
  column->addWidget(count_);
  auto* bar = new QProgressBar(this);
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedHeight(6);
  bar->setAccessibleName(QStringLiteral("Removing local chat files"));
  column->addWidget(bar);
  column->addWidget(symbol_text(QStringLiteral("cloud"), QStringLiteral("Online copies stay"), 16, QFont::Medium, this));
}

void CleanupRemovalProgress::set(std::int64_t files, const QString& size) {
  const QString count = QString::fromStdString(format_count(files));
  headline_->setText("Freeing " + size);
  count_->setText("Removing " + count + " local chat files");
  set_accessible_name(this, "Freeing " + size + ". Removing " + count + " local chat files. Online copies stay.");
}

}  // namespace norvane::ui
