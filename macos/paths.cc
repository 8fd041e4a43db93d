#include "macos/paths.h"

#include "common/codec/text.h"
#include "common/json/read_error.h"
#include "common/unicode.h"

namespace norvane::macos {

using common::json::Array;
using common::json::Object;
using common::json::Value;

Status PathCodec::read(const Value& v, std::filesystem::path& out, codec::Context) {
  const std::string* text = v.if_string();
  if (text == nullptr) return codec::fail_with(common::json::invalid_type(v, "path string"));
  out = *text;
  return {};
}

Value PathCodec::write(const std::filesystem::path& p) { return Value(p.native()); }

bool PathCodec::matches(const std::filesystem::path& p, const Value& v) {
  const std::string* text = v.if_string();
  return text != nullptr && *text == p.native();
}

Status OsStringCodec::read(const Value& v, std::string& out, codec::Context) {
  static constexpr std::string_view kVariants[] = {"Unix"};
  const Object* o = v.if_object();
  if (o == nullptr) return codec::fail_with(common::json::invalid_type(v, "enum OsString"));
  if (o->size() != 1) return codec::fail_with(common::json::invalid_value(v, "map with a single key"));
  const auto& member = (*o)[0];
  if (member.key != "Unix") return codec::fail_with(common::json::unknown_variant(member.key, kVariants));
  const Array* bytes = member.value.if_array();
  if (bytes == nullptr) return codec::fail_with(common::json::invalid_type(member.value, "a sequence"));
  out.clear();
  out.reserve(bytes->size());
  for (const Value& byte : *bytes) {
    auto b = common::json::read_u8(byte);
    if (!b) return codec::fail_with(std::move(b).error());
    out.push_back(static_cast<char>(*b));
  }
  return {};
}

Value OsStringCodec::write(const std::string& bytes) {
  Array a;
  a.reserve(bytes.size());
  for (char c : bytes) a.emplace_back(static_cast<std::uint64_t>(static_cast<unsigned char>(c)));
  Object o;
  o.push_back("Unix", Value(std::move(a)));
  return Value(std::move(o));
}

bool OsStringCodec::matches(const std::string& bytes, const Value& v) { return write(bytes) == v; }

Status check_utf8_path(const std::filesystem::path& path) {
  if (!common::is_valid_utf8(path.native())) return fail("path contains invalid UTF-8 characters");
  return {};
}

Status check_writable(const Paths& paths) {
  for (const auto* path : {&paths.home, &paths.state, &paths.log, &paths.bundled_skills}) {
    NORVANE_CHECK(check_utf8_path(*path));
  }
  return {};
}

Status append_json(std::string& out, const Paths& paths) {
  NORVANE_CHECK(check_writable(paths));
  codec::append_text(paths, out);
  return {};
}

}  // namespace norvane::macos
