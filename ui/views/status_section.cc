#include "ui/views/status_section.h"

#include <QGridLayout>
#include <cmath>
#include <limits>

#include "ui/model/app_model.h"
#include "ui/records/formatting.h"
#include "ui/views/lifecycle_gate.h"
#include "ui/views/rounded_panel.h"
#include "ui/views/turbo.h"
#include "ui/views/symbol_view.h"
#include "ui/views/view_kit.h"

namespace norvane::ui {
namespace {

QColor system_purple(double opacity = 1) { return QColor::fromRgbF(0.686f, 0.322f, 0.871f, float(opacity)); }
QColor system_orange() { return QColor::fromRgbF(1.0f, 0.584f, 0.0f); }

QWidget* glyph_text(const QString& symbol, const QString& text, const QFont& font, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  const int size = QFontInfo(font).pixelSize();
  row->addWidget(new SymbolView(symbol, size, system_purple(), holder));
  auto* label = new PlainLabel(text, holder);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, system_purple());
  label->setPalette(palette);
  row->addWidget(label);
  return holder;
}

}  // namespace

TurboPresentation turbo_presentation(const TurboIndexing& turbo) {
  // A figure that is not a finite number or lies outside the Int range cannot be rounded; it is
  // clamped first (the largest double below 2^63 still converts).
  constexpr double kLimit = 9223372036854774784.0;
  double cpu = turbo.cpu_percent;
  if (std::isnan(cpu)) cpu = 0;
  cpu = std::clamp(cpu, -kLimit, kLimit);
  const std::uint64_t memory =
      std::min<std::uint64_t>(turbo.memory_bytes, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
  return {std::to_string(std::llround(cpu)) + "% CPU", format_bytes(memory, ByteStyle::memory) + " RAM"};
}

// --- StatusSection -------------------------------------------------------------------------------

StatusSection::StatusSection(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  symbol_ = new SymbolView(QString(), 20, Tone::secondary, this);
  symbol_->setFixedSize(24, 30);
  row->addWidget(symbol_, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(6);
  label_ = kit::caption(QString(), kit::foreground(Tone::secondary), this);
  column->addWidget(label_);
  auto* title_row = new QHBoxLayout;
  title_row->setSpacing(6);
  leading_ = new QHBoxLayout;
  leading_->setSpacing(6);
  // A title longer than the room beside the buttons wraps instead of running under them: cut to
  // one line it would lose its key word.
  title_ = new ClampedLabel(3, this);
  title_->set_font_size(16, QFont::DemiBold);
  title_->set_tone(Tone::primary);
  trailing_ = new QHBoxLayout;
  trailing_->setSpacing(6);
  title_row->addLayout(leading_);
  title_row->addWidget(title_, 1);
  title_row->addSpacing(4);
  title_row->addLayout(trailing_);
  column->addLayout(title_row);
  detail_ = kit::label(QString(), 12, QFont::Normal, Tone::secondary, this);
  detail_->setWordWrap(true);
  column->addWidget(detail_);
  details_ = new QVBoxLayout;
  details_->setSpacing(6);
  column->addLayout(details_);
  row->addLayout(column, 1);
}

void StatusSection::set(const QString& label, const QString& symbol, const QString& title, const QString& detail,
                        bool large_text) {
  label_->setText(label);
  symbol_->set_name(symbol);
  title_->setFont(kit::font(large_text ? 19 : 16, QFont::DemiBold));
  title_->set_full_text(title);
  detail_->setText(detail);
  detail_->setFont(kit::font(large_text ? 15 : 12));
}

// --- StatusDetails -------------------------------------------------------------------------------

bool StatusDetailsData::turbo_available() const {
  const auto* local = std::get_if<app_status::Local>(&status);
  return local && local->line.phase() == Phase::working;
}

StatusDetailsData status_details_data(const AppModel& model, const QString& label, const QString& symbol,
                                      const AppStatus& status, std::optional<TurboPresentation> turbo,
                                      std::optional<bool> turbo_enabled, bool turbo_interactive) {
  const StatusLine* line = nullptr;
  if (const auto* local = std::get_if<app_status::Local>(&status)) line = &local->line;
  if (const auto* service = std::get_if<app_status::Service>(&status)) line = &service->line;
  StatusDetailsData data;
  data.label = label;
  data.symbol = symbol;
  data.status = status;
  data.large_text = model.fields().large_text;
  if (line) {
    data.progress = line->progress();
    data.metrics = line->metrics();
    data.diagnostic = line->diagnostic();
    data.can_view_error = data.diagnostic.has_value();
  }
  data.turbo = std::move(turbo);
  data.turbo_enabled = turbo_enabled;
  data.turbo_interactive = turbo_interactive;
  return data;
}

StatusDetails::StatusDetails(Calls calls, QWidget* parent) : QWidget(parent), calls_(std::move(calls)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  section_ = new StatusSection(this);
  column->addWidget(section_);
}

void StatusDetails::set(const StatusDetailsData& data) {
  if (data_ == data) return;
  data_ = data;
  rebuild();
}

QString StatusDetails::indicator() const { return indicator_ ? indicator_->objectName() : QString(); }

std::vector<QPushButton*> StatusDetails::view_error_buttons() const {
  std::vector<QPushButton*> result;
  for (QPushButton* button : section_->findChildren<QPushButton*>()) {
    if (button->text() == QStringLiteral("View Error")) result.push_back(button);
  }
  return result;
}

void StatusDetails::rebuild() {
  const StatusDetailsData& data = *data_;
  const StatusCopy copy = status_rendering::copy(data.status);
  const StatusProperties properties = status_rendering::properties(data.status);
  section_->set(data.label, data.symbol, QString::fromStdString(copy.title), QString::fromStdString(copy.detail),
                data.large_text);
  // The switch stays the same widget while it is shown, so a change of its value slides.
  TurboSwitch* kept_switch = turbo_switch_;
  if (kept_switch) section_->trailing()->removeWidget(kept_switch);
  kit::clear(section_->leading());
  kit::clear(section_->trailing());
  kit::clear(section_->details());
  turbo_switch_ = nullptr;
  action_ = nullptr;
  turbo_load_ = nullptr;
  progress_ = nullptr;
  indicator_ = nullptr;

  if (properties.severity == StatusSeverity::working) {
    auto* spinner = new Spinner(section_);
    spinner->setAccessibleName(QStringLiteral("In progress"));
    spinner->setObjectName(QStringLiteral("working"));
    indicator_ = spinner;
  } else if (properties.severity == StatusSeverity::attention) {
    indicator_ = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 13, system_orange(), section_);
    indicator_->setObjectName(QStringLiteral("attention"));
  }
  if (indicator_) section_->leading()->addWidget(indicator_);

  const bool turbo_shown = data.turbo_available() && data.turbo && data.turbo_enabled;
  if (turbo_shown) {
    turbo_switch_ = kept_switch ? kept_switch : new TurboSwitch(section_);
    kept_switch = nullptr;
    turbo_switch_->set_value(*data.turbo_enabled);
    turbo_switch_->set_interactive(data.turbo_interactive);
    turbo_switch_->set_on_change([this](bool on) {
      if (calls_.set_turbo) calls_.set_turbo(on);
    });
    section_->trailing()->addWidget(turbo_switch_);
  }
  kit::retire(kept_switch);
  if (properties.action) {
    action_ = kit::prominent_button(QString::fromUtf8(properties.action->button_title()), section_);
    const StatusAction action = *properties.action;
    connect(action_, &QPushButton::clicked, this, [this, action] {
      if (calls_.perform) calls_.perform(action);
    });
    section_->trailing()->addWidget(action_);
  }

  if (turbo_shown && *data.turbo_enabled) {
    turbo_load_ = new RoundedPanel(RoundedPanel::kCapsule, [] { return system_purple(0.09); }, section_);
    auto* row = new QHBoxLayout(turbo_load_);
    row->setContentsMargins(9, 6, 9, 6);
    row->setSpacing(18);
    QFont font = kit::font(data.large_text ? 14 : 11, QFont::Medium);
    font.setStyleHint(QFont::Monospace);
    row->addWidget(glyph_text(QStringLiteral("cpu"), QString::fromStdString(data.turbo->cpu), font, turbo_load_));
    row->addWidget(glyph_text(QStringLiteral("memorychip"), QString::fromStdString(data.turbo->memory), font, turbo_load_));
    section_->details()->addWidget(turbo_load_, 0, Qt::AlignLeft);
  }

  const bool error_button = data.diagnostic && data.can_view_error;
  auto make_error_button = [this](QWidget* parent) {
    auto* button = new QPushButton(QStringLiteral("View Error"), parent);
    button->setFlat(true);
    button->setFont(kit::font(12));
    connect(button, &QPushButton::clicked, this, [this] {
      if (calls_.view_error) calls_.view_error();
    });
    return button;
  };
  bool error_in_grid = false;
  if (!data.metrics.empty()) {
    auto* grid_holder = new QWidget(section_);
    auto* grid = new QGridLayout(grid_holder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(5);
    const int size = data.large_text ? 15 : 12;
    int row = 0;
    for (const StatusMetric& metric : data.metrics) {
      grid->addWidget(kit::label(QString::fromStdString(metric.label), size, QFont::Normal, Tone::secondary, grid_holder),
                      row, 0);
      auto* cell = new QHBoxLayout;
      cell->setSpacing(8);
      auto* value = kit::label(QString::fromStdString(metric.value), size, QFont::Normal, Tone::primary, grid_holder);
      cell->addWidget(value);
      if (metric.shows_diagnostic && error_button) {
        cell->addWidget(make_error_button(grid_holder));
        error_in_grid = true;
      }
      cell->addStretch(1);
      grid->addLayout(cell, row, 1);
      ++row;
    }
    grid->setColumnStretch(1, 1);
    section_->details()->addWidget(grid_holder);
  }
  if (error_button && !error_in_grid) section_->details()->addWidget(make_error_button(section_), 0, Qt::AlignLeft);

  if (data.progress && data.progress->total >= 1) {
    progress_ = new QProgressBar(section_);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    // The bar holds ints; a fraction of 10,000 steps keeps any 64-bit count exact enough to draw.
    const double fraction = std::clamp(double(data.progress->completed) / double(data.progress->total), 0.0, 1.0);
    progress_->setRange(0, 10000);
    progress_->setValue(static_cast<int>(fraction * 10000));
    progress_->setAccessibleName(QString::number(data.progress->completed) + " of " +
                                 QString::number(data.progress->total) + " chats checked");
    section_->details()->addWidget(progress_);
  }
}

}  // namespace norvane::ui
