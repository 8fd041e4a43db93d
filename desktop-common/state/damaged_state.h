#pragma once

// Saved files that can no longer be decoded (after a power loss, a full disk or a stray edit) are
// moved aside, so that the program starts afresh instead of failing at every start.

#include <filesystem>
#include <vector>

#include "common/result.h"
#include "desktop-common/desktop_error.h"

namespace norvane::desktop {

// The automation settings and the local state beside `state_path` whose bytes cannot be decoded,
// each moved to "<name>.damaged-<time>" beside it (`catalog_file::set_aside`): the paths they were
// moved to, none when both decode or are missing. A file that cannot be read for another reason
// (its permissions, an input/output error) stays where it is.
Result<std::vector<std::filesystem::path>, DesktopError> set_aside_undecodable_state(
    const std::filesystem::path& state_path);

}  // namespace norvane::desktop
