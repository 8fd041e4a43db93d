#include "ui/updates/update_framework.h"

namespace norvane::ui {

UpdateFramework::~UpdateFramework() = default;

}  // namespace norvane::ui
