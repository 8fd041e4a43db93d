#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/records/pages.h"

namespace norvane::ui {

// A query counts as a search once its surrounding whitespace and line breaks are gone.
bool is_search(const std::string& query);
// The page's size, at least 1.
std::int64_t shown_page_size(const PageState& page);
// "1 chat", "1,024 chats": the count in the user's digits, the noun singular for one.
QString counted(std::int64_t count, const QString& one, const QString& many);
// A search's summary: the search's own count of every hit when the page carries it ("143 results,
// 20 shown" when that is more than the list shows), else the hits shown.
QString search_summary(const PageState& page, std::size_t shown);

}  // namespace norvane::ui
