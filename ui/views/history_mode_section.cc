#include "ui/views/history_mode_section.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/model/app_model.h"
#include "ui/views/account_row.h"
#include "ui/views/agent_connections.h"
#include "ui/views/style_root.h"
#include "ui/views/symbol_view.h"
#include "ui/views/view_kit.h"

namespace norvane::ui {

// --- SignInSheet --------------------------------------------------------------------------------

namespace {

const QString kSheetTitle = QStringLiteral("Connect cloud backup");

// A reader entering the sheet hears that a dialog opened and its title, as it would for a window
// of its own, before the control the focus lands on.
class SheetAccessible : public QAccessibleWidget {
 public:
  explicit SheetAccessible(QWidget* sheet) : QAccessibleWidget(sheet, QAccessible::Dialog) {}
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.modal = true;
    return state;
  }
};

QAccessibleInterface* sheet_factory(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String("norvane::ui::SignInSheet") && object && object->isWidgetType()) {
    return new SheetAccessible(static_cast<QWidget*>(object));
  }
  return nullptr;
}

}  // namespace

SignInSheet::SignInSheet(AppModel& model, QWidget* host, std::function<void()> done)
    : QWidget(host), done_(std::move(done)), focus_before_(host->focusWidget()) {
  static const bool installed = [] {
    QAccessible::installFactory(sheet_factory);
    return true;
  }();
  (void)installed;
  setAccessibleName(kSheetTitle);
  // The whole host is covered, so nothing under the sheet can be clicked while it is open.
  setAttribute(Qt::WA_NoMousePropagation);
  card_ = new AppStyleRoot(model, [&](QWidget* parent) {
    auto* content = new QWidget(parent);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(kit::label(kSheetTitle, 20, QFont::DemiBold, Tone::primary, content));
    auto* hint = kit::label(QStringLiteral("Sign in, then choose Cloud backup to turn it on."), 13, QFont::Normal,
                            Tone::secondary, content);
    hint->setWordWrap(true);
    column->addWidget(hint);
    column->addWidget(new ConnectionCard(new AccountConnectionRow(model), content));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    done_button_ = new QPushButton(QStringLiteral("Done"), content);
    done_button_->setDefault(true);
    buttons->addWidget(done_button_);
    column->addLayout(buttons);
    return content;
  }, this);
  card_->setFixedWidth(380);
  connect(done_button_, &QPushButton::clicked, this, [this] { done_(); });
  host->installEventFilter(this);
  // The card grows when its account row shows an error.
  card_->installEventFilter(this);
  place();
  show();
  raise();
  QAccessibleEvent opened(this, QAccessible::DialogStart);
  QAccessible::updateAccessibility(&opened);
  // The sheet itself is no control: the focus starts on its first one.
  focusNextPrevChild(true);
}

void SignInSheet::place() {
  setGeometry(parentWidget()->rect());
  card_->adjustSize();
  card_->move((width() - card_->width()) / 2, std::max(0, (height() - card_->height()) / 2));
}

bool SignInSheet::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == parentWidget() && event->type() == QEvent::Resize) ||
      (watched == card_ && event->type() == QEvent::LayoutRequest)) {
    place();
  }
  return QWidget::eventFilter(watched, event);
}

void SignInSheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) done_button_->click();
  // Escape must stop here: past the sheet it would reach the panel, which closes on it.
  else if (event->key() == Qt::Key_Escape) done_();
  else QWidget::keyPressEvent(event);
}

bool SignInSheet::focusNextPrevChild(bool next) {
  // The page behind the sheet is dimmed and out of reach, so the focus goes round the sheet's own
  // controls only. Hidden, the sheet lets the focus leave as usual.
  if (!isVisible()) return QWidget::focusNextPrevChild(next);
  QWidget* start = window()->focusWidget();
  if (!start || !isAncestorOf(start)) start = this;
  QWidget* candidate = start;
  do {
    candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
    if (isAncestorOf(candidate) && candidate->isVisible() && candidate->isEnabled() && !candidate->focusProxy() &&
        (candidate->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
      candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  } while (candidate != start);
  return true;
}

void SignInSheet::hideEvent(QHideEvent* event) {
  // The focus goes back to where it was when the sheet opened (the card that opened it), not to
  // whatever follows the sheet in the window.
  QWidget* focus = window()->focusWidget();
  if ((focus == this || isAncestorOf(focus)) && focus_before_ && focus_before_->isVisible()) {
    focus_before_->setFocus(Qt::OtherFocusReason);
  }
  QAccessibleEvent closed(this, QAccessible::DialogEnd);
  QAccessible::updateAccessibility(&closed);
  QWidget::hideEvent(event);
}

void SignInSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, 90));
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(card_->geometry()), 10, 10);
  painter.fillPath(path, brand::canvas(current_scheme()));
}

// --- HistoryModeChoice ----------------------------------------------------------------------------

HistoryModeChoice::HistoryModeChoice(AppModel& model, QWidget* owner)
    : QObject(owner), model_(model), owner_(owner), last_account_(model.state().account()) {}

// The sheet lives on the window, which may outlive the section.
HistoryModeChoice::~HistoryModeChoice() { delete sheet_; }

HistoryMode HistoryModeChoice::shown() const {
  return model_.state().upload_all() ? HistoryMode::cloud : HistoryMode::local;
}

bool HistoryModeChoice::locked() const {
  return model_.lifecycle() != Lifecycle::regular || model_.state().preferences_pending > 0 ||
         model_.state().activity() == Activity::signing_out;
}

void HistoryModeChoice::choose(HistoryMode mode) {
  if (mode == HistoryMode::cloud && !model_.state().account()) {
    set_shows_sign_in(true);
    return;
  }
  if (mode == shown()) return;
  model_.set_upload_all(mode == HistoryMode::cloud);
}

void HistoryModeChoice::set_shows_sign_in(bool shows) {
  if (shows == shows_sign_in_) return;
  shows_sign_in_ = shows;
  if (shows) {
    sheet_ = new SignInSheet(model_, owner_->window(), [this] { set_shows_sign_in(false); });
  } else if (sheet_) {
    sheet_->hide();
    sheet_->deleteLater();
    sheet_ = nullptr;
  }
}

void HistoryModeChoice::observe() {
  // Only a change to an account closes the sheet; a sign-out, or the same account again, does not.
  auto account = model_.state().account();
  if (account != last_account_ && account) set_shows_sign_in(false);
  last_account_ = std::move(account);
}

// --- HistoryModeSection ---------------------------------------------------------------------------

HistoryModeSection::HistoryModeSection(AppModel& model, const QString& title, bool shows_space_action, QWidget* parent)
    : QWidget(parent), model_(model), shows_space_action_(shows_space_action), choice_(model, this) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  heading_ = kit::label(title, shows_space_action ? 20 : 16, QFont::DemiBold, Tone::primary, this);
  column->addWidget(heading_);
  picker_ = new HistoryModePicker({[this] { return choice_.shown(); }, [this](HistoryMode m) { choice_.choose(m); }}, this);
  column->addWidget(picker_);
  explanation_ = kit::label(QString(), 12, QFont::Normal, Tone::secondary, this);
  explanation_->setWordWrap(true);
  column->addWidget(explanation_);

  space_ = new FlatButton(this);
  auto* space_row = new QHBoxLayout(space_);
  space_row->setContentsMargins(0, 12, 0, 12);
  space_row->addWidget(kit::label(QStringLiteral("Free up space"), 13, QFont::Normal, Tone::primary, space_));
  space_row->addStretch(1);
  space_row->addWidget(kit::label(QStringLiteral("Review chats"), 13, QFont::Normal, Tone::secondary, space_));
  space_row->addWidget(new SymbolView(QStringLiteral("chevron.right"), 10, Tone::tertiary, space_));
  space_->setAccessibleName(QStringLiteral("Free up space"));
  connect(space_, &QAbstractButton::clicked, this, [this] { model_.open_cleanup(); });
  column->addWidget(space_);

  note_ = kit::label(QStringLiteral("Switching to local stops automatic backup. Existing cloud copies remain."), 11,
                     QFont::Normal, Tone::secondary, this);
  note_->setWordWrap(true);
  column->addWidget(note_);
  connect(&model_, &AppModel::snapshotChanged, this, &HistoryModeSection::refresh);
  refresh();
}

void HistoryModeSection::refresh() {
  choice_.observe();
  const bool cloud = choice_.shown() == HistoryMode::cloud;
  picker_->refresh();
  picker_->setEnabled(!choice_.locked());
  explanation_->setText(cloud ? QStringLiteral("Back up chats and free up space on this computer.")
                              : QStringLiteral("Search your local chats. No account needed."));
  space_->setVisible(shows_space_action_ && cloud);
  space_->setEnabled(model_.can_start_cleanup());
  note_->setVisible(cloud);
}

// --- CompactHistoryModeSection ----------------------------------------------------------------------

CompactHistoryModeSection::CompactHistoryModeSection(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), choice_(model, this) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  picker_ = new CompactHistoryModePicker({[this] { return choice_.shown(); }, [this](HistoryMode m) { choice_.choose(m); }},
                                         this);
  column->addWidget(picker_);
  connect(&model_, &AppModel::snapshotChanged, this, &CompactHistoryModeSection::refresh);
  refresh();
}

void CompactHistoryModeSection::refresh() {
  choice_.observe();
  picker_->refresh();
  picker_->setEnabled(!choice_.locked());
}

}  // namespace norvane::ui
