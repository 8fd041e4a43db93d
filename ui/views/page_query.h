#pragma once

#include <cstdint>
#include <string>

#include "ui/records/pages.h"

namespace norvane::ui {

// A query counts as a search once its surrounding whitespace and line breaks are gone.
bool is_search(const std::string& query);
// The page's size, at least 1.
std::int64_t shown_page_size(const PageState& page);

}  // namespace norvane::ui
