#pragma once

#include <cstdint>
#include <vector>

#include "desktop-common/chat_source.h"

namespace norvane::desktop {

// The saved backup choice: upload everything, or only the selected chats. Loading and saving
// the settings file come with the local state code; the store keeps the last settings published.
struct AutomationSettings {
  std::vector<ChatRef> selected;
  bool upload_all = false;
  std::uint8_t version = 1;
  friend bool operator==(const AutomationSettings&, const AutomationSettings&) = default;
};

}  // namespace norvane::desktop
