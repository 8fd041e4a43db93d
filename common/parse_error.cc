#include "common/parse_error.h"

#include <fmt/format.h>

namespace norvane::common {

std::string ParseError::message() const {
  struct Visitor {
    std::string operator()(const UnsupportedSource& e) const {
      return fmt::format("unsupported source kind: {}", e.text);
    }
    std::string operator()(const InvalidSchema& e) const {
      return fmt::format("line {}: invalid {} schema: {}", e.line, e.source_name, e.source.message());
    }
    std::string operator()(const SchemaRoundTripMismatch& e) const {
      return fmt::format("line {}: parsed {} schema did not preserve every JSON field", e.line, e.source_name);
    }
    std::string operator()(const EmptyChat&) const { return "the uploaded chat contains no messages"; }
    std::string operator()(const LineTooLong& e) const {
      return fmt::format("line {}: longer than {} bytes", e.line, e.limit);
    }
  };
  return std::visit(Visitor{}, variant_);
}

Error ParseError::to_error() const {
  if (const auto* invalid = std::get_if<InvalidSchema>(&variant_)) return Error(message(), invalid->source);
  return Error(message());
}

}  // namespace norvane::common
