/*
 * Turns the doc_mapping and search_settings JSON of an index configuration into a DocMapping, and
 * checks ingested documents against it. parse_doc_mapping reads the mode and parses each field
 * mapping through parse_field, refusing names that are mapped twice. It accepts default search
 * fields only when they name fields already parsed. check_document walks a document's keys, looks
 * each one up with DocMapping::find, and checks the JSON kind of every non-null value against the
 * field's type.
 */
#include "search-engine/doc_mapping.h"

#include <algorithm>
#include <cstdint>

namespace norvane::search_engine {

namespace json = boost::json;

// This is a linear search by exact name. The pointer it returns points into fields, so a later
// push_back can invalidate it.
const FieldMapping* DocMapping::find(const std::string& name) const {
  auto it = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.name == name; });
  return it == fields.end() ? nullptr : &*it;
}

namespace {

// An absent key gives fallback and a bool gives itself. An object counts as true, and any other
// kind (string, number, null) counts as false.
bool flag(const json::object& object, const char* key, bool fallback) {
  const json::value* v = object.if_contains(key);
  if (v == nullptr) return fallback;
  if (v->is_bool()) return v->get_bool();
  return v->is_object();  // `fast: {normalizer: ...}` counts as fast
}

Outcome<FieldMapping> parse_field(const json::value& value) {
  const json::object* object = value.if_object();
  if (object == nullptr) return bad_request("field mapping must be an object");
  const json::value* name = object->if_contains("name");
  const json::value* type = object->if_contains("type");
  if (name == nullptr || !name->is_string() || name->get_string().empty()) {
    return bad_request("field mapping needs a `name`");
  }
  FieldMapping field;
  field.name = std::string(name->get_string());
  if (type == nullptr || !type->is_string()) {
    return bad_request("field `" + field.name + "` needs a `type`");
  }
  std::string_view t = type->get_string();
  using Type = FieldMapping::Type;
  if (t == "text") field.type = Type::text;
  else if (t == "u64") field.type = Type::u64;
  else if (t == "i64") field.type = Type::i64;
  else if (t == "f64") field.type = Type::f64;
  else if (t == "bool") field.type = Type::boolean;
  else if (t == "datetime") field.type = Type::datetime;
  else return bad_request("field `" + field.name + "` has an unsupported type `" + std::string(t) + "`");
  field.indexed = flag(*object, "indexed", true);
  field.fast = flag(*object, "fast", false);
  // Only text fields get a tokenizer. An absent or non-string tokenizer means the default one, so
  // `tokenizer: 5` is read as default rather than refused.
  if (field.type == Type::text) {
    const json::value* tokenizer = object->if_contains("tokenizer");
    std::string_view name_of = "default";
    if (tokenizer != nullptr && tokenizer->is_string()) name_of = std::string_view(tokenizer->get_string());
    if (name_of == "raw") field.tokenizer = FieldMapping::Tokenizer::raw;
    else if (name_of == "default") field.tokenizer = FieldMapping::Tokenizer::text;
    else return bad_request("field `" + field.name + "` has an unsupported tokenizer `" + std::string(name_of) + "`");
  }
  // Every listed format other than unix_timestamp counts as a string format. `["unix_timestamp",
  // "rfc3339"]` sets both flags, while an empty array sets neither, and check_document then
  // refuses every non-null value of that field.
  if (field.type == Type::datetime) {
    const json::value* formats = object->if_contains("input_formats");
    if (formats == nullptr) {
      field.accepts_strings = true;  // rfc3339 and unix_timestamp by default
      field.accepts_numbers = true;
    } else if (const json::array* list = formats->if_array()) {
      for (const auto& f : *list) {
        if (!f.is_string()) return bad_request("`input_formats` must hold strings");
        if (f.get_string() == "unix_timestamp") field.accepts_numbers = true;
        else field.accepts_strings = true;
      }
    } else {
      return bad_request("`input_formats` must be an array");
    }
  }
  return field;
}

}  // namespace

Outcome<DocMapping> parse_doc_mapping(const json::object& index_config) {
  DocMapping mapping;
  const json::value* doc_mapping = index_config.if_contains("doc_mapping");
  if (doc_mapping != nullptr && !doc_mapping->is_object()) return bad_request("`doc_mapping` must be an object");
  if (doc_mapping != nullptr) {
    const json::object& object = doc_mapping->get_object();
    if (const json::value* mode = object.if_contains("mode")) {
      if (!mode->is_string()) return bad_request("`mode` must be a string");
      // Any mode string other than "strict", unknown ones included, leaves the mapping lenient.
      mapping.strict = mode->get_string() == "strict";
    }
    if (const json::value* fields = object.if_contains("field_mappings")) {
      if (!fields->is_array()) return bad_request("`field_mappings` must be an array");
      for (const auto& f : fields->get_array()) {
        FieldMapping field = NORVANE_TRY(parse_field(f));
        // Names are checked against the fields pushed so far, so the second of two same-named
        // mappings is the one refused.
        if (mapping.find(field.name) != nullptr) {
          return bad_request("field `" + field.name + "` is mapped twice");
        }
        mapping.fields.push_back(std::move(field));
      }
    }
  }
  if (const json::value* settings = index_config.if_contains("search_settings")) {
    // A search_settings value that is not an object is ignored rather than refused.
    const json::value* defaults = settings->is_object() ? settings->get_object().if_contains("default_search_fields") : nullptr;
    if (defaults != nullptr) {
      if (!defaults->is_array()) return bad_request("`default_search_fields` must be an array");
      for (const auto& name : defaults->get_array()) {
        // A default field only has to exist in the mapping; its type and indexed flag are not
        // checked here.
        if (!name.is_string() || mapping.find(std::string(name.get_string())) == nullptr) {
          return bad_request("default search field is not a mapped field: " + json::serialize(name));
        }
        mapping.default_search_fields.emplace_back(name.get_string());
      }
    }
  }
  return mapping;
}

Outcome<void> check_document(const DocMapping& mapping, const json::object& document) {
  using Type = FieldMapping::Type;
  for (const auto& [key, value] : document) {
    const FieldMapping* field = mapping.find(std::string(key));
    if (field == nullptr) {
      if (mapping.strict) {
        return bad_request("the document holds the field `" + std::string(key) +
                           "`, which the strict doc mapping does not declare");
      }
      continue;
    }
    // A null value passes for every type.
    if (value.is_null()) continue;
    bool ok = false;
    switch (field->type) {
      case Type::text: ok = value.is_string(); break;
      // boost::json stores parsed non-negative integers that fit in int64 as int64, so those are
      // taken here: 5 passes and -1 does not.
      case Type::u64: ok = value.is_uint64() || (value.is_int64() && value.get_int64() >= 0); break;
      // A uint64 passes only up to INT64_MAX, so 2^63 is refused.
      case Type::i64: ok = value.is_int64() || (value.is_uint64() && value.get_uint64() <= INT64_MAX); break;
      // is_number is true for integers as well, so any numeric kind passes.
      case Type::f64: ok = value.is_number(); break;
      case Type::boolean: ok = value.is_bool(); break;
      case Type::datetime:
        ok = (field->accepts_numbers && value.is_number()) || (field->accepts_strings && value.is_string());
        break;
    }
    if (!ok) {
      return bad_request("the value of field `" + std::string(key) + "` has the wrong type: " +
                         json::serialize(value));
    }
  }
  return {};
}

}  // namespace norvane::search_engine
