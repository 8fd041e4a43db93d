#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string_view>

#include "ui/views/brand.h"

namespace norvane::ui {

// Where the chats live: only on this computer, or also in the online backup.
enum class HistoryMode { local, cloud };
inline constexpr std::array<HistoryMode, 2> kHistoryModes{HistoryMode::local, HistoryMode::cloud};
std::string_view raw_text(HistoryMode mode);  // "local", "cloud"
std::string_view title(HistoryMode mode);     // "Local privacy", "Cloud backup"
std::string_view detail(HistoryMode mode);    // "On this computer", "Back up · Save space"
std::string_view symbol(HistoryMode mode);
// Exact and case-sensitive: only "local" and "cloud" give a mode.
std::optional<HistoryMode> history_mode_from(std::string_view raw);

// The colours of a picker in one appearance.
struct PickerColors {
  QColor track;
  QColor selected_surface;
  QColor accent;
  QColor shadow;
};
PickerColors full_picker_colors(Scheme scheme);
PickerColors compact_picker_colors(Scheme scheme);

// A two-way binding: the mode to draw as selected, and what a press asks for.
struct ModeBinding {
  std::function<HistoryMode()> read;
  std::function<void(HistoryMode)> write;
};

// One mode's card (or, in the compact picker, its segment). Readers meet it as a radio button,
// checked and selected exactly when its mode is the selected one, with `accessibility_value()`.
class HistoryModeCard : public QAbstractButton {
  Q_OBJECT

 public:
  HistoryModeCard(HistoryMode mode, bool compact, QWidget* parent = nullptr);
  HistoryMode mode() const { return mode_; }
  bool selected() const { return selected_; }
  // "Selected" or "Not selected".
  QString accessibility_value() const;
  // How far the selected look is drawn, 0 to 1; between the two only while animating.
  double emphasis() const { return emphasis_; }
  void set_selected(bool selected, bool animate);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  HistoryMode mode_;
  bool compact_;
  bool selected_ = false;
  double emphasis_ = 0;
  QVariantAnimation fade_;
};

// The two cards side by side on their track. A press writes the card's mode into the binding,
// also when it is already selected; what the write means is the owner's business. The full
// picker animates a change of selection over 0.16 s unless motion is reduced; the compact one
// switches at once.
class HistoryModePicker : public QWidget {
 public:
  HistoryModePicker(ModeBinding binding, QWidget* parent = nullptr) : HistoryModePicker(std::move(binding), false, parent) {}
  // Re-reads the binding.
  void refresh();
  HistoryModeCard* card(HistoryMode mode) const { return cards_[static_cast<int>(mode)]; }
  bool compact() const { return compact_; }

 protected:
  HistoryModePicker(ModeBinding binding, bool compact, QWidget* parent);
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  ModeBinding binding_;
  bool compact_;
  std::array<HistoryModeCard*, 2> cards_{};
  std::optional<HistoryMode> shown_;
};

class CompactHistoryModePicker : public HistoryModePicker {
 public:
  explicit CompactHistoryModePicker(ModeBinding binding, QWidget* parent = nullptr)
      : HistoryModePicker(std::move(binding), true, parent) {}
};

}  // namespace norvane::ui
