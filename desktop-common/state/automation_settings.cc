#include "desktop-common/state/automation_settings.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "common-api/json_text.h"
#include "desktop-common/state/catalog_file.h"
#include "desktop-common/state/directory_lock.h"

namespace norvane::desktop {

namespace fs = std::filesystem;
using common_api::ChatId;
using common_api::ChatRef;
using common_api::SourceKind;

namespace {

fs::path with_extension(fs::path path, std::string_view extension) {
  path.replace_extension(extension);
  return path;
}

Result<AutomationSettings, DesktopError> changed_settings(const fs::path& path, const AutomationSettings::Change& change) {
  auto settings = AutomationSettings::load(path);
  if (!settings.ok()) return settings;
  if (const auto* all = std::get_if<AutomationSettings::UploadAll>(&change)) {
    settings->upload_all = all->upload_all;
  } else {
    const auto& select = std::get<AutomationSettings::Select>(change);
    settings->select(select.chat.source, select.chat.chat_id, select.selected);
  }
  if (auto valid = settings->validate(); !valid.ok()) return Unexpected(std::move(valid).error());
  std::string text = common_api::write_json_text(*settings);
  auto saved = catalog_file::save_private(path, text, with_extension(path, "tmp"));
  if (!saved.ok()) return Unexpected(std::move(saved).error());
  return settings;
}

}  // namespace

fs::path AutomationSettings::path_for_state(const fs::path& state_path) {
  return with_extension(state_path, "automation.json");
}

Result<AutomationSettings, DesktopError> AutomationSettings::load(const fs::path& path) {
  auto bytes = catalog_file::read(path);
  if (!bytes.ok()) return Unexpected(std::move(bytes).error());
  if (!*bytes) return AutomationSettings{};
  auto settings = common_api::read_json_text<AutomationSettings>(**bytes);
  if (!settings.ok()) return Unexpected(DesktopError::json("decoding automation settings", std::move(settings).error()));
  if (auto valid = settings->validate(); !valid.ok()) return Unexpected(std::move(valid).error());
  return std::move(settings).value();
}

Result<void, DesktopError> AutomationSettings::validate() const {
  std::set<ChatRef> seen;
  bool unique = std::all_of(selected.begin(), selected.end(), [&](const ChatRef& chat) { return seen.insert(chat).second; });
  if (version != 1 || !unique) {
    return Unexpected(DesktopError::invalid_state("unsupported or duplicate automation settings"));
  }
  return {};
}

void AutomationSettings::select(SourceKind source, const ChatId& chat_id, bool chosen) {
  std::erase_if(selected, [&](const ChatRef& chat) { return chat.source == source && chat.chat_id == chat_id; });
  if (chosen) selected.push_back(ChatRef{source, chat_id});
}

Result<AutomationSettings, DesktopError> AutomationSettings::update(const fs::path& path, const Change& change) {
  fs::path dir = path.parent_path();
  if (dir.empty()) return Unexpected(DesktopError::invalid_state("settings path has no parent"));
  if (auto created = catalog_file::create_directories(dir); !created.ok()) return Unexpected(std::move(created).error());
  fs::path lock_path = with_extension(path, "lock");
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Unexpected(DesktopError::local_file(lock_path, std::error_code(errno, std::generic_category())));
  auto lock = DirectoryLock::lock(fd, lock_path);
  if (!lock.ok()) {
    return Unexpected(DesktopError::invalid_state("automation settings are busy: " + lock.error().message()));
  }
  auto result = changed_settings(path, change);
  if (auto released = lock->release(); !released.ok()) {
    return Unexpected(DesktopError::local_file(lock_path, std::move(released).error()));
  }
  return result;
}

}  // namespace norvane::desktop
