#pragma once

// Saved files that can no longer be decoded (after a power loss, a full disk or a stray edit) are
// moved aside, so that the program starts afresh instead of failing at every start. A file that a
// newer Norvane wrote (with a version this one does not know) may be among them: it is said so.

#include <filesystem>
#include <vector>

#include "common/result.h"
#include "desktop-common/desktop_error.h"

namespace norvane::desktop {

// A saved file moved aside: where it went, and whether a newer Norvane wrote it (else it is damaged).
struct SetAsideFile {
  std::filesystem::path kept_as;
  bool newer = false;
};

// The automation settings and the local state beside `state_path` whose bytes cannot be decoded,
// each moved to "<name>.damaged-<time>" beside it (`catalog_file::set_aside`): none when both
// decode or are missing. A file that cannot be read
// for another reason (its permissions, an input/output error) stays where it is.
Result<std::vector<SetAsideFile>, DesktopError> set_aside_undecodable_state(const std::filesystem::path& state_path);

}  // namespace norvane::desktop
