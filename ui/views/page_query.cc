#include "ui/views/page_query.h"

#include <QString>
#include <algorithm>

namespace norvane::ui {

bool is_search(const std::string& query) { return !QString::fromStdString(query).trimmed().isEmpty(); }

std::int64_t shown_page_size(const PageState& page) { return std::max<std::int64_t>(page.size, 1); }

}  // namespace norvane::ui
