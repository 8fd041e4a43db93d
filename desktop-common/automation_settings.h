#pragma once

#include <cstdint>
#include <vector>

#include "common-api/online_records.h"

namespace norvane::desktop {

// The saved backup choice: upload everything, or only the selected chats. Loading and saving
// the settings file come with the local state code; the store keeps the last settings published.
struct AutomationSettings {
  std::vector<common_api::ChatRef> selected;
  bool upload_all = false;
  std::uint8_t version = 1;
  friend bool operator==(const AutomationSettings&, const AutomationSettings&) = default;
};

}  // namespace norvane::desktop
