#include "search/quickwit_document.h"

#include "common/codec/text.h"

namespace norvane::search {

Result<QuickwitDocument> read_quickwit_document(const common::json::Value& value) {
  return common::codec::read<QuickwitDocument>(value);
}

void append_quickwit_document_json(std::string& out, const QuickwitDocument& document) {
  common::codec::append_text(document, out);
}

std::string quickwit_document_json(const QuickwitDocument& document) {
  std::string out;
  out.reserve(document.text.size() + 256);
  append_quickwit_document_json(out, document);
  return out;
}

}  // namespace norvane::search
