#pragma once

namespace norvane::search_engine {

// Whether a failure's error number says that the engine is short of descriptors, memory or disk
// space for now, not that a file is wrong: an index is never set aside for it.
bool is_shortage(int error);

}  // namespace norvane::search_engine
