#include "search/planned_revision.h"

#include <string_view>
#include <unordered_set>
#include <utility>

namespace norvane::search {

namespace {

// A document's JSON beyond its text (keys, ids, object key, numbers), rounded up: an estimate
// that spares regrowing `lines` for most revisions.
constexpr std::size_t kJsonBesidesText = 512;

}  // namespace

std::uint64_t PlannedRevision::held_bytes() const {
  std::uint64_t bytes = lines.capacity() + line_ends.capacity() * sizeof(std::size_t) +
                        message_ids.capacity() * sizeof(std::string) + plan_hash.capacity();
  for (const std::string& id : message_ids) bytes += id.capacity();
  return bytes;
}

PlannedRevision plan_revision(std::vector<PreparedDocument> documents) {
  std::vector<bool> kept(documents.size(), false);
  std::size_t count = 0;
  std::size_t estimate = 0;
  {
    std::unordered_set<std::string_view> seen;
    seen.reserve(documents.size());
    for (std::size_t i = 0; i < documents.size(); ++i) {
      if (!seen.insert(documents[i].document.message_id).second) continue;
      kept[i] = true;
      ++count;
      estimate += documents[i].document.text.size() + kJsonBesidesText;
    }
  }
  PlannedRevision plan;
  plan.lines.reserve(estimate);
  plan.line_ends.reserve(count);
  plan.message_ids.reserve(count);
  for (std::size_t i = 0; i < documents.size(); ++i) {
    if (kept[i]) {
      append_quickwit_document_json(plan.lines, documents[i].document);
      plan.lines.push_back('\n');
      plan.line_ends.push_back(plan.lines.size());
      plan.message_ids.push_back(std::move(documents[i].document.message_id));
    }
    // Released as soon as it is written, so a revision is not held twice over while planned.
    documents[i] = PreparedDocument();
  }
  // A plan may be held a while; a plan much smaller than its estimate gives the rest back.
  if (plan.lines.capacity() - plan.lines.size() > plan.lines.size() / 8) plan.lines.shrink_to_fit();

  std::vector<std::string_view> json;
  json.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view line = plan.line(i);
    json.push_back(line.substr(0, line.size() - 1));
  }
  plan.plan_hash = document_plan_hash_of_json(json);
  return plan;
}

}  // namespace norvane::search
