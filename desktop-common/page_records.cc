#include "desktop-common/page_records.h"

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

constexpr std::array<std::string_view, 9> kPageFields{"number", "size",   "total",      "loading", "request_id",
                                                     "query",  "filter", "project_id", "error"};
constexpr std::array<std::string_view, 1> kFailureKinds{"query_failed"};
constexpr std::array<std::string_view, 2> kFailureKeys{"kind", "diagnostic"};
constexpr std::array<std::string_view, 3> kRelatedFields{"parent", "chats", "page"};
constexpr std::array<std::string_view, 3> kRelatedPageFields{"number", "size", "total"};

Result<PageFailure> read_page_failure(const Value& value) {
  (void)NORVANE_TRY(record::read_tag(value, "kind", kFailureKinds, "internally tagged enum PageFailure"));
  auto f = NORVANE_TRY(Fields::of(value, kFailureKeys, "struct PageFailure"));
  return PageFailure{NORVANE_TRY(record::read_text(*NORVANE_TRY(f.required(1))))};
}

Result<std::uint64_t> read_count(const Fields& f, std::size_t i) { return json::read_u64(*NORVANE_TRY(f.required(i))); }

Result<RelatedPageState> read_related_page(const Value& value) {
  auto f = NORVANE_TRY(Fields::of(value, kRelatedPageFields, "struct RelatedPageState"));
  RelatedPageState out;
  out.number = NORVANE_TRY(read_count(f, 0));
  out.size = NORVANE_TRY(read_count(f, 1));
  out.total = NORVANE_TRY(read_count(f, 2));
  return out;
}

}  // namespace

std::string_view to_string(ChatFilter value) { return kChatFilterNames[static_cast<std::size_t>(value)]; }

void append_json(std::string& out, ChatFilter value) { json::append_string(out, to_string(value)); }

void append_json(std::string& out, const PageState& page) {
  ObjectWriter w(out);
  w.u64("number", page.number);
  w.u64("size", page.size);
  w.u64("total", page.total);
  w.boolean("loading", page.loading);
  w.u64("request_id", page.request_id);
  w.text("query", page.query);
  w.text("filter", to_string(page.filter));
  w.optional_text("project_id", page.project_id);
  if (page.error) {
    ObjectWriter e(w.key("error"));
    e.text("kind", "query_failed");
    e.text("diagnostic", page.error->diagnostic);
    e.end();
  } else {
    w.null("error");
  }
  w.end();
}

Status append_json(std::string& out, const RelatedChats& related) {
  ObjectWriter w(out);
  if (related.parent) {
    NORVANE_CHECK(append_json(w.key("parent"), *related.parent));
  } else {
    w.null("parent");
  }
  std::string& chats = w.key("chats");
  chats.push_back('[');
  for (std::size_t i = 0; i < related.chats.size(); ++i) {
    if (i > 0) chats.push_back(',');
    NORVANE_CHECK(append_json(chats, related.chats[i]));
  }
  chats.push_back(']');
  ObjectWriter p(w.key("page"));
  p.u64("number", related.page.number);
  p.u64("size", related.page.size);
  p.u64("total", related.page.total);
  p.end();
  w.end();
  return {};
}

Result<ChatFilter> read_chat_filter(const Value& value) {
  return static_cast<ChatFilter>(NORVANE_TRY(record::read_enum(value, kChatFilterNames)));
}

Result<PageState> read_page_state(const Value& value) {
  auto f = NORVANE_TRY(Fields::of(value, kPageFields, "struct PageState"));
  PageState out;
  out.number = NORVANE_TRY(read_count(f, 0));
  out.size = NORVANE_TRY(read_count(f, 1));
  out.total = NORVANE_TRY(read_count(f, 2));
  out.loading = NORVANE_TRY(json::read_bool(*NORVANE_TRY(f.required(3))));
  out.request_id = NORVANE_TRY(read_count(f, 4));
  out.query = NORVANE_TRY(record::read_text(*NORVANE_TRY(f.required(5))));
  out.filter = NORVANE_TRY(read_chat_filter(*NORVANE_TRY(f.required(6))));
  out.project_id = NORVANE_TRY(record::read_optional_text(f.get(7)));
  if (const Value* error = f.optional(8)) out.error = NORVANE_TRY(read_page_failure(*error));
  return out;
}

Result<RelatedChats> read_related_chats(const Value& value) {
  auto f = NORVANE_TRY(Fields::of(value, kRelatedFields, "struct RelatedChats"));
  RelatedChats out;
  if (const Value* parent = f.optional(0)) out.parent = NORVANE_TRY(read_chat_entry(*parent));
  out.chats = NORVANE_TRY(record::read_list<ChatEntry>(*NORVANE_TRY(f.required(1)), read_chat_entry));
  out.page = NORVANE_TRY(read_related_page(*NORVANE_TRY(f.required(2))));
  return out;
}

}  // namespace norvane::desktop
