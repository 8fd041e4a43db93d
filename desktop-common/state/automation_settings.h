#pragma once

#include <cstdint>
#include <filesystem>
#include <variant>
#include <vector>

#include "common-api/online_records.h"
#include "common/codec/record.h"
#include "common/result.h"
#include "desktop-common/desktop_error.h"

namespace norvane::desktop {

// The saved backup choice: upload everything, or only the selected chats (in the order they
// were chosen, each once). Kept in its own file beside the local state file, changed only
// through `update`.
struct AutomationSettings {
  // Sets `upload_all`.
  struct UploadAll {
    bool upload_all = false;
  };
  // Selects or deselects one chat.
  struct Select {
    common_api::ChatRef chat;
    bool selected = false;
  };
  using Change = std::variant<UploadAll, Select>;

  std::vector<common_api::ChatRef> selected;
  bool upload_all = false;
  std::uint8_t version = 1;
  friend bool operator==(const AutomationSettings&, const AutomationSettings&) = default;

  // The settings file of a state file: its extension replaced by "automation.json".
  static std::filesystem::path path_for_state(const std::filesystem::path& state_path);
  // The validated settings; the defaults when the file does not exist.
  static Result<AutomationSettings, DesktopError> load(const std::filesystem::path& path);
  // Reads, changes, validates and replaces the file while holding "<name>.lock" without
  // waiting: a second update meanwhile fails at once as busy. Gives the settings written.
  static Result<AutomationSettings, DesktopError> update(const std::filesystem::path& path, const Change& change);

  Result<void, DesktopError> validate() const;
  // (in memory) Removes every entry of the chat, then appends it when `selected` is set.
  void select(common_api::SourceKind source, const common_api::ChatId& chat_id, bool selected);
};

constexpr auto codec_schema(common::codec::Type<AutomationSettings>) {
  namespace codec = common::codec;
  using S = AutomationSettings;
  return codec::record<S>("struct AutomationSettings", codec::closed, codec::required("version", &S::version),
                          codec::required("upload_all", &S::upload_all), codec::required("selected", &S::selected));
}

}  // namespace norvane::desktop
