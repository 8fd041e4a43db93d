#include "ui/views/cleanup_page.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/records/formatting.h"
#include "ui/views/chat_list.h"
#include "ui/views/cleanup_progress.h"
#include "ui/views/page_controls.h"
#include "ui/views/view_kit.h"

namespace norvane::ui {
namespace {

QWidget* new_face(QWidget* parent, QVBoxLayout*& column) {
  auto* face = new QWidget(parent);
  column = new QVBoxLayout(face);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(panel_metrics::section_spacing);
  return face;
}

PlainLabel* headline(QWidget* parent) { return kit::label(QString(), 24, QFont::DemiBold, Tone::primary, parent); }
PlainLabel* subline(QWidget* parent) { return kit::label(QString(), 16, QFont::Medium, Tone::primary, parent); }

QString size_of(const CleanupState& state) { return QString::fromStdString(state.formatted_size()); }
QString count_of(const CleanupState& state) { return QString::fromStdString(format_count(state.files())); }

}  // namespace

CleanupPage::CleanupPage(AppModel& model, QWidget* parent) : PanelPage(parent), model_(model) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  QVBoxLayout* face = nullptr;

  skeleton_ = new CleanupReviewSkeleton(this);
  faces_[int(Face::skeleton)] = skeleton_;
  progress_ = new CleanupRemovalProgress(this);
  faces_[int(Face::progress)] = progress_;

  faces_[int(Face::nothing)] = new_face(this, face);
  face->addWidget(cleanup_headline_icon(QStringLiteral("internaldrive"), this));
  auto* nothing = headline(this);
  nothing->setText(QStringLiteral("Nothing to remove"));
  face->addWidget(nothing);
  auto* stays = kit::label(QStringLiteral("Recent, active, and unbacked-up chats stay on this computer."), 13,
                           QFont::Normal, Tone::secondary, this);
  stays->setWordWrap(true);
  face->addWidget(stays);

  faces_[int(Face::review)] = new_face(this, face);
  face->addWidget(cleanup_headline_icon(QStringLiteral("internaldrive"), this));
  review_size_ = headline(this);
  review_count_ = subline(this);
  face->addWidget(review_size_);
  face->addWidget(review_count_);
  auto* retention = new QVBoxLayout;
  retention->setSpacing(8);
  retention->addWidget(kit::caption(QStringLiteral("KEEP ON THIS COMPUTER"), kit::foreground(Tone::secondary), this));
  auto* segments = new QWidget(this);
  segments->setAccessibleName(QStringLiteral("Keep recent chats"));
  auto* segment_row = new QHBoxLayout(segments);
  segment_row->setContentsMargins(0, 0, 0, 0);
  segment_row->setSpacing(0);
  auto* group = new QButtonGroup(segments);
  for (CleanupScope scope : kCleanupScopes) {
    auto* button = new QPushButton(QString::fromUtf8(label(scope)), segments);
    button->setCheckable(true);
    group->addButton(button);
    // The picker shows the stored scope; a choice only asks, and refresh() puts the stored one back.
    connect(button, &QPushButton::clicked, this, [this, scope] {
      model_.set_cleanup_scope(scope);
      refresh();
    });
    scopes_[static_cast<int>(scope)] = button;
    segment_row->addWidget(button, 1);
  }
  retention->addWidget(segments);
  face->addLayout(retention);
  search_ = new ChatSearchField(QStringLiteral("Find a chat in this cleanup"),
                                [this](const QString& text) { model_.update_cleanup_search(text.toStdString()); }, this);
  face->addWidget(search_);
  chats_ = new ChatList(model_, this);
  chats_->set_action([this](const Chat& chat) { model_.show(chat, Page::cleanup); });
  face->addWidget(chats_);
  page_controls_ = new PageControls(this);
  page_controls_->set_on_change([this](std::int64_t page) { model_.set_cleanup_page(page); });
  face->addWidget(page_controls_);
  auto* continue_row = new QHBoxLayout;
  continue_row->addStretch(1);
  continue_ = kit::prominent_button(QStringLiteral("Continue"), this, true);
  connect(continue_, &QPushButton::clicked, this, [this] { model_.set_confirmation(true); });
  continue_row->addWidget(continue_);
  face->addLayout(continue_row);

  faces_[int(Face::confirmation)] = new_face(this, face);
  face->addWidget(cleanup_headline_icon(QStringLiteral("internaldrive"), this));
  confirm_count_ = headline(this);
  confirm_size_ = subline(this);
  face->addWidget(confirm_count_);
  face->addWidget(confirm_size_);
  face->addWidget(kit::divider(this));
  face->addWidget(symbol_text(QStringLiteral("cloud"), QStringLiteral("Online copies stay"), 16, QFont::Medium, this));
  auto* confirm_row = new QHBoxLayout;
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setFlat(true);
  connect(cancel_, &QPushButton::clicked, this, [this] { model_.set_confirmation(false); });
  remove_ = kit::prominent_button(QStringLiteral("Remove local files"), this, true);
  connect(remove_, &QPushButton::clicked, this, [this] { model_.confirm_cleanup(); });
  confirm_row->addWidget(cancel_);
  confirm_row->addStretch(1);
  confirm_row->addWidget(remove_);
  face->addLayout(confirm_row);

  faces_[int(Face::completed)] = new_face(this, face);
  face->addWidget(cleanup_headline_icon(QStringLiteral("checkmark.circle"), this));
  completed_size_ = headline(this);
  completed_count_ = subline(this);
  face->addWidget(completed_size_);
  face->addWidget(completed_count_);
  face->addWidget(symbol_text(QStringLiteral("cloud"), QStringLiteral("Online copies stay"), 16, QFont::Medium, this));

  faces_[int(Face::failed)] = new_face(this, face);
  face->addWidget(cleanup_headline_icon(QStringLiteral("exclamationmark.circle"), this));
  auto* failed = headline(this);
  failed->setText(QStringLiteral("Couldn’t free space"));
  face->addWidget(failed);
  error_ = kit::label(QString(), 13, QFont::Normal, Tone::primary, this);
  error_->setWordWrap(true);
  error_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  face->addWidget(error_);

  for (QWidget* widget : faces_) {
    widget->hide();
    column->addWidget(widget);
  }
  column->addStretch(1);
  connect(&model_, &AppModel::snapshotChanged, this, &CleanupPage::refresh);
  connect(&model_, &AppModel::cleanupChanged, this, &CleanupPage::refresh);
  refresh();
}

void CleanupPage::refresh() {
  const AppSnapshot& snapshot = model_.state();
  const CleanupState& state = snapshot.cleanup;
  using Kind = CleanupState::Kind;
  switch (state.kind()) {
    case Kind::idle:
    case Kind::checking: face_ = Face::skeleton; break;
    case Kind::removing: face_ = Face::progress; break;
    case Kind::ready:
      if (state.files() == 0) face_ = Face::nothing;
      else face_ = model_.fields().confirmation ? Face::confirmation : Face::review;
      break;
    case Kind::completed: face_ = Face::completed; break;
    case Kind::failed: face_ = Face::failed; break;
  }
  const QString size = size_of(state);
  const QString count = count_of(state);
  switch (face_) {
    case Face::progress: progress_->set(state.files(), size); break;
    case Face::review: {
      review_size_->setText("Free " + size);
      review_count_->setText(count + " local chat files");
      scopes_[static_cast<int>(model_.fields().cleanup_scope)]->setChecked(true);
      search_->set_query(QString::fromStdString(model_.fields().cleanup_query));
      chats_->set_chats(snapshot.cleanup_chats, true, true);
      const PageState& page = snapshot.cleanup_page;
      page_controls_->set(page.number, page.total, std::max<std::int64_t>(page.size, 1));
      break;
    }
    case Face::confirmation:
      confirm_count_->setText("Remove " + count + " chat files?");
      confirm_size_->setText("Free " + size + " on this computer");
      break;
    case Face::completed:
      completed_size_->setText("Freed " + size);
      completed_count_->setText("Removed " + count + " local chat files.");
      break;
    case Face::failed: error_->setText(QString::fromStdString(state.diagnostic().value_or(""))); break;
    case Face::skeleton:
    case Face::nothing: break;
  }
  for (int i = 0; i < static_cast<int>(faces_.size()); ++i) faces_[i]->setVisible(i == static_cast<int>(face_));
  ask_for_preview_once();
}

void CleanupPage::ask_for_preview_once() {
  const bool on_screen = isVisible() && model_.state().cleanup.kind() == CleanupState::Kind::idle;
  const bool entered = on_screen && !idle_on_screen_;
  idle_on_screen_ = on_screen;
  if (entered) model_.preview_cleanup();
}

void CleanupPage::showEvent(QShowEvent* event) {
  PanelPage::showEvent(event);
  ask_for_preview_once();
}

void CleanupPage::hideEvent(QHideEvent* event) {
  idle_on_screen_ = false;
  PanelPage::hideEvent(event);
}

QStringList CleanupPage::texts() const {
  QStringList result;
  for (PlainLabel* label : face_widget(face_)->findChildren<PlainLabel*>()) {
    if (label->isVisibleTo(face_widget(face_)) && !label->text().isEmpty()) result << label->text();
  }
  return result;
}

}  // namespace norvane::ui
