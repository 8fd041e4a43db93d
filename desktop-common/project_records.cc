#include "desktop-common/project_records.h"

#include "common/json/read_error.h"
#include "common/json/writer.h"
#include "desktop-common/record_fields.h"
#include "desktop-common/record_writer.h"

namespace norvane::desktop {

namespace json = common::json;
using json::Value;
using record::Fields;
using record::ObjectWriter;

namespace {

constexpr std::array<std::string_view, 4> kEntryFields{"id", "name", "chats", "worktrees"};
constexpr std::array<std::string_view, 4> kWorktreeFields{"id", "chats", "location", "branch"};
constexpr std::array<std::string_view, 2> kNameKinds{"known", "unavailable"};
constexpr std::array<std::string_view, 2> kNameKeys{"kind", "value"};

void append_worktree(std::string& out, const ProjectWorktreeEntry& worktree) {
  ObjectWriter w(out);
  w.text("id", worktree.id);
  w.u64("chats", worktree.chats);
  w.text("location", worktree.location);
  w.optional_text("branch", worktree.branch);
  w.end();
}

Result<std::optional<std::string>> read_project_name(const Value& value) {
  std::size_t kind = NORVANE_TRY(record::read_tag(value, "kind", kNameKinds, "internally tagged enum ProjectName"));
  if (kind == 1) return std::optional<std::string>();
  auto f = NORVANE_TRY(Fields::of(value, kNameKeys, "struct ProjectName"));
  return std::optional<std::string>(NORVANE_TRY(record::read_text(*NORVANE_TRY(f.required(1)))));
}

Result<ProjectWorktreeEntry> read_worktree(const Value& value) {
  auto f = NORVANE_TRY(Fields::of(value, kWorktreeFields, "struct ProjectWorktreeEntry"));
  ProjectWorktreeEntry out;
  out.id = NORVANE_TRY(record::read_text(*NORVANE_TRY(f.required(0))));
  out.chats = NORVANE_TRY(json::read_u64(*NORVANE_TRY(f.required(1))));
  out.location = NORVANE_TRY(record::read_text(*NORVANE_TRY(f.required(2))));
  out.branch = NORVANE_TRY(record::read_optional_text(f.get(3)));
  return out;
}

}  // namespace

void append_json(std::string& out, const ProjectEntry& entry) {
  ObjectWriter w(out);
  w.text("id", entry.id);
  ObjectWriter name(w.key("name"));
  if (entry.name) {
    name.text("kind", "known");
    name.text("value", *entry.name);
  } else {
    name.text("kind", "unavailable");
  }
  name.end();
  w.u64("chats", entry.chats);
  std::string& list = w.key("worktrees");
  list.push_back('[');
  for (std::size_t i = 0; i < entry.worktrees.size(); ++i) {
    if (i > 0) list.push_back(',');
    append_worktree(list, entry.worktrees[i]);
  }
  list.push_back(']');
  w.end();
}

Result<ProjectEntry> read_project_entry(const Value& value) {
  auto f = NORVANE_TRY(Fields::of(value, kEntryFields, "struct ProjectEntry"));
  ProjectEntry out;
  out.id = NORVANE_TRY(record::read_text(*NORVANE_TRY(f.required(0))));
  out.name = NORVANE_TRY(read_project_name(*NORVANE_TRY(f.required(1))));
  out.chats = NORVANE_TRY(json::read_u64(*NORVANE_TRY(f.required(2))));
  out.worktrees = NORVANE_TRY(record::read_list<ProjectWorktreeEntry>(*NORVANE_TRY(f.required(3)), read_worktree));
  return out;
}

}  // namespace norvane::desktop
