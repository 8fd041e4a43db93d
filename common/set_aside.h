#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace norvane {

// Moves a damaged file or folder out of the way, keeping it beside under the name
// "<name>.damaged-<time>" (UTC, "20260301T090000Z"), so that what was there can still be looked at
// while a fresh one takes its place. Never replaces anything: a name already taken gets "-2", "-3"
// and so on. The move is one rename, made durable in the parent folder, also where the file system
// refuses the no-replace rename. Returns the new path.
Result<std::filesystem::path> set_aside_damaged(
    const std::filesystem::path& path,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The same for the entry `name` of the folder open at `parent`, which only ever moves that entry
// (a link is moved, not followed), whatever has become of the folder's path. Returns the new name;
// `shown` is the path errors name it by.
Result<std::string> set_aside_damaged_at(int parent, const std::string& name, const std::string& shown,
                                         std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The most bytes a set-aside adds to a name (".damaged-20260301T090000Z-1000"): a name longer
// than NAME_MAX less this could not be set aside.
inline constexpr std::size_t kLongestSetAsideSuffix = 30;

// Whether `entry` is a name that setting `name` aside makes, exactly: "<name>.damaged-<time>",
// perhaps with "-2", "-3" and so on. Only those are copies to remove; a name that merely starts
// alike may be anything else's.
bool is_set_aside_name(std::string_view entry, std::string_view name);

}  // namespace norvane
