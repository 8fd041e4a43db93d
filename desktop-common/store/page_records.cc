/*
 * Converts the page records to and from JSON through their codec schemas. to_string looks a filter
 * up by its index in kChatFilterNames, each append_json writes onto the end of `out`, and each
 * read function returns a Result from a JSON value.
 */
#include "desktop-common/store/page_records.h"

#include "common/codec/text.h"

namespace norvane::desktop {

std::string_view to_string(ChatFilter value) { return kChatFilterNames[static_cast<std::size_t>(value)]; }

void append_json(std::string& out, ChatFilter value) { codec::append_text(value, out); }
void append_json(std::string& out, const PageState& page) { codec::append_text(page, out); }
// Only this writer returns a Status: writing the related chats can fail, where the page and filter
// writers cannot.
Status append_json(std::string& out, const RelatedChats& related) { return codec::try_append_text(related, out); }

Result<ChatFilter> read_chat_filter(const common::json::Value& value) { return codec::read<ChatFilter>(value); }
Result<PageState> read_page_state(const common::json::Value& value) { return codec::read<PageState>(value); }
Result<RelatedChats> read_related_chats(const common::json::Value& value) {
  return codec::read<RelatedChats>(value);
}

}  // namespace norvane::desktop
