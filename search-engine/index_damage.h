#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "search-engine/index_folder.h"

namespace norvane::search_engine {

// Whether an index's folder holds what the engine wrote there. Looked at before the index is
// opened, because SQLite opens a missing or emptied database as a new, empty one, and a search of
// it then finds nothing, without an error, for good. Each answer is the reason, as a log line
// gives it ("index-2.sqlite3 is missing"); none when nothing is wrong.

// `recorded`: the metastore holds the index, so its folder and each of its shards must be there
// and hold a database. Without it (an index being created at a place that may hold an earlier
// one) only what could not be opened counts: a file that cannot be read, anything but a folder
// or a file where the index keeps one, a header that is not a database's, a database cut short.
// A shortage of descriptors or memory is not damage.
std::optional<std::string> storage_damage(const std::string& directory, bool recorded);
// The same, looked at in a folder held open: its files are found through the folder's descriptor,
// whatever has become of its path.
std::optional<std::string> storage_damage(const IndexFolder& folder, bool recorded);

// After the index failed to open: a shard that SQLite itself finds is not a database or is
// malformed. Here and below, databases are opened as the store opens them (see open_connection):
// a link on the path is refused, and in a held folder they go through its descriptor.
std::optional<std::string> database_damage(const std::string& directory);

// A shard whose pages SQLite's own page checks (`PRAGMA quick_check`) find damaged. A shard cut
// while the engine ran grows back as SQLite writes its changed pages past the cut: the pages
// between them are left empty, and the header and the size look right. The shards are checked at
// once, each for at most `budget`; a check that runs out finds nothing (searches that reach a
// damaged page then say so, see `is_damage_error`).
std::optional<std::string> page_damage(const std::string& directory, std::chrono::milliseconds budget);

// Whether a failure's message is SQLite's for a database that is malformed, not a database, or
// lacks one of the index's tables, or the engine's for a stored document that cannot be read back
// whole: the storage, not the request, is at fault.
bool is_damage_error(std::string_view message);

}  // namespace norvane::search_engine
