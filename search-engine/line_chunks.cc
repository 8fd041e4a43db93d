/*
 * Cuts an ingest body at newlines and strips spaces, tabs and trailing carriage returns from each
 * line. Lines left empty are dropped but still counted, so each kept line carries its 1-based
 * position in the body.
 */
#include "search-engine/line_chunks.h"

namespace norvane::search_engine {

std::vector<Line> request_lines(std::string_view ndjson) {
  std::vector<Line> lines;
  for (std::size_t number = 1; !ndjson.empty(); ++number) {
    std::size_t end = ndjson.find('\n');
    std::string_view line = ndjson.substr(0, end);
    ndjson = end == std::string_view::npos ? std::string_view() : ndjson.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    line.remove_prefix(first);
    lines.push_back(Line{line, number});
  }
  return lines;
}

}  // namespace norvane::search_engine
