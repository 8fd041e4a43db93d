/*
 * Converts a project's optional display name to and from the tagged record the codec writes, and
 * passes project rows to the shared codec for JSON writing and reading.
 */
#include "desktop-common/store/project_records.h"

#include "common/codec/text.h"

namespace norvane::desktop {

ProjectNameRecord project_name_record(const ProjectName& name) {
  // An absent name becomes the default record: kind unavailable, empty value.
  if (!name) return {};
  return ProjectNameRecord{ProjectNameKind::known, *name};
}

ProjectName project_name(ProjectNameRecord&& record) {
  if (record.kind == ProjectNameKind::unavailable) return std::nullopt;
  return std::move(record.value);
}

void append_json(std::string& out, const ProjectEntry& entry) { codec::append_text(entry, out); }

Result<ProjectEntry> read_project_entry(const common::json::Value& value) { return codec::read<ProjectEntry>(value); }

}  // namespace norvane::desktop
