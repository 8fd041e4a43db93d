#pragma once

#include <QWidget>
#include <functional>

namespace norvane::ui {

class AppModel;

// The content of the welcome window; `on_open` closes the window.
QWidget* make_welcome_view(AppModel& model, std::function<void()> on_open, QWidget* parent);

}  // namespace norvane::ui
